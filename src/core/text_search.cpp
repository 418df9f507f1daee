#include "core/text_search.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::core {

namespace {

bool isAsciiLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Finds the search text in a folder's bytes in place, without a folded copy of the folder: the search
// text is folded once, and each byte of the folder is compared under a mask that clears the case bit
// where the search text has an ASCII letter, so (byte & mask) == folded byte exactly when the byte is
// that letter in either case. Bytes from 128 up and every non-letter compare exactly.
class Matcher {
public:
    Matcher(QByteArrayView needle, SearchOptions options)
        : m_needle(options.caseSensitive ? needle.toByteArray() : FoldAsciiUpper(needle)),
          m_mask(needle.size(), '\xFF'), m_wholeWords(options.wholeWords) {
        if (!options.caseSensitive) {
            for (qsizetype i = 0; i < m_needle.size(); ++i) {
                if (isAsciiLetter(static_cast<unsigned char>(m_needle[i])))
                    m_mask[i] = '\xDF';
            }
        }
    }

    qsizetype length() const { return m_needle.size(); }

    // The first accepted match starting in [from, endStart), or -1.
    qsizetype find(QByteArrayView text, qsizetype from, qsizetype endStart) const {
        const qsizetype len = m_needle.size();
        if (from >= text.size() || len > text.size())
            return -1;
        const qsizetype lastStart = std::min(text.size() - len, endStart - 1);
        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
        qsizetype pos = from;
#if defined(__SSE2__)
        // Sixteen start positions at a time: the first and the last byte of the search text must match
        // before the rest is compared.
        const qsizetype tail = len - 1;
        const __m128i first = _mm_set1_epi8(m_needle[0]);
        const __m128i firstMask = _mm_set1_epi8(m_mask[0]);
        const __m128i last = _mm_set1_epi8(m_needle[tail]);
        const __m128i lastMask = _mm_set1_epi8(m_mask[tail]);
        for (; pos + 15 <= lastStart; pos += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + tail));
            const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, firstMask), first),
                                               _mm_cmpeq_epi8(_mm_and_si128(b, lastMask), last));
            for (auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
                const qsizetype candidate = pos + __builtin_ctz(bits);
                if (matchesAt(t, candidate) && accepted(text, candidate))
                    return candidate;
            }
        }
#endif
        for (; pos <= lastStart; ++pos) {
            if (matchesAt(t, pos) && accepted(text, pos))
                return pos;
        }
        return -1;
    }

private:
    bool matchesAt(const unsigned char* t, qsizetype pos) const {
        for (qsizetype i = 0; i < m_needle.size(); ++i) {
            if ((t[pos + i] & static_cast<unsigned char>(m_mask[i])) != static_cast<unsigned char>(m_needle[i]))
                return false;
        }
        return true;
    }

    // Whole words: the byte after the occurrence (the end of the text counts) and the byte before it (or
    // the text's start) must bound a word.
    bool accepted(QByteArrayView text, qsizetype pos) const {
        if (!m_wholeWords)
            return true;
        const qsizetype after = pos + m_needle.size();
        return (after == text.size() || IsWordDelimiter(static_cast<unsigned char>(text[after]))) &&
               (pos == 0 || IsWordDelimiter(static_cast<unsigned char>(text[pos - 1])));
    }

    QByteArray m_needle;
    QByteArray m_mask;
    bool m_wholeWords;
};

} // namespace

bool IsWordDelimiter(unsigned char byte) {
    return byte == 0 || byte == 10 || byte == 13 || (byte >= 32 && byte <= 47) || (byte >= 58 && byte <= 64) ||
           (byte >= 91 && byte <= 96) || (byte >= 123 && byte <= 126);
}

QByteArray FoldAsciiUpper(QByteArrayView bytes) {
    QByteArray folded = bytes.toByteArray();
    for (char& c : folded) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return folded;
}

qsizetype SearchStartOffset(qsizetype selStart, qsizetype selEnd) {
    const qsizetype start = std::min(selStart, selEnd);
    return start == std::max(selStart, selEnd) ? start : start + 1;
}

std::optional<SearchHit> FindNextText(const std::vector<QByteArrayView>& folders, int current, qsizetype startOffset,
                                      QByteArrayView needle, SearchOptions options) {
    if (needle.isEmpty() || current < 0 || current >= int(folders.size()))
        return std::nullopt;
    const Matcher matcher(needle, options);
    const qsizetype start = std::max<qsizetype>(startOffset, 0);
    const int lastFolder = int(folders.size()) - 1;

    int folder = current;
    qsizetype from = start;
    for (int pass = 1;; ++pass) {
        // The last pass searches the starting folder from its beginning. A match at or after the start
        // offset would already have been found by pass 1, so that pass only needs the part before it.
        const bool lastPass = pass != 1 && folder == current;
        const qsizetype endStart = lastPass ? start : folders[folder].size();
        const qsizetype pos = matcher.find(folders[folder], from, endStart);
        if (pos >= 0)
            return SearchHit{folder, pos, matcher.length()};
        if (lastPass)
            return std::nullopt;
        // All folders: from the one used longest ago (the last) up to the one used most recently.
        folder = !options.allFolders ? current : pass == 1 ? lastFolder : folder - 1;
        from = 0;
    }
}

} // namespace zelvo::core
