// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/text_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::core {

namespace {

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Two-Way string matching (Crochemore and Perrin): linear in the text for every search text, with
// constant extra memory. The search text is split at a critical factorization x = u v; each try
// compares v from the left, then u from the right, and shifts by what the mismatch proves. Bytes are
// compared through a folding table, so the case-insensitive search is the same algorithm over the
// alphabet of folded bytes.
class TwoWay {
public:
    TwoWay(QByteArrayView needle, const unsigned char* fold)
        : m_x(reinterpret_cast<const unsigned char*>(needle.data())), m_m(needle.size()), m_fold(fold) {
        qsizetype p = 1;
        qsizetype q = 1;
        const qsizetype i = maximalSuffix(false, p);
        const qsizetype j = maximalSuffix(true, q);
        m_ell = i > j ? i : j;
        m_per = i > j ? p : q;
        // The right part's period is at most its length, so x[per .. per + ell] lies in the text.
        m_periodic = std::memcmp(m_x, m_x + m_per, size_t(m_ell + 1)) == 0;
        if (!m_periodic)
            m_per = std::max(m_ell + 1, m_m - m_ell - 1) + 1;
    }

    // The first start in [from, lastStart] of an occurrence that `accept` takes, or -1.
    template <typename Accept>
    qsizetype find(const unsigned char* t, qsizetype from, qsizetype lastStart, const Accept& accept) const {
        const auto same = [&](qsizetype i, qsizetype j) { return m_x[i] == m_fold[t[i + j]]; };
        qsizetype memory = -1;
        for (qsizetype j = from; j <= lastStart;) {
            qsizetype i = std::max(m_ell, memory) + 1;
            while (i < m_m && same(i, j))
                ++i;
            if (i < m_m) {
                j += i - m_ell;
                memory = -1;
                continue;
            }
            i = m_ell;
            while (i > memory && same(i, j))
                --i;
            if (i <= memory && accept(j))
                return j;
            j += m_per;
            // A periodic search text keeps the prefix it knows matches at the next try.
            memory = m_periodic ? m_m - m_per - 1 : -1;
        }
        return -1;
    }

private:
    // The start (minus one) of the maximal suffix of the search text for the byte order or its reverse,
    // and that suffix's period.
    qsizetype maximalSuffix(bool reverse, qsizetype& period) const {
        qsizetype ms = -1;
        qsizetype j = 0;
        qsizetype k = 1;
        period = 1;
        while (j + k < m_m) {
            const unsigned char a = m_x[j + k];
            const unsigned char b = m_x[ms + k];
            if (reverse ? a > b : a < b) {
                j += k;
                k = 1;
                period = j - ms;
            } else if (a == b) {
                if (k != period) {
                    ++k;
                } else {
                    j += period;
                    k = 1;
                }
            } else {
                ms = j;
                j = ms + 1;
                k = period = 1;
            }
        }
        return ms;
    }

    const unsigned char* m_x;
    qsizetype m_m;
    const unsigned char* m_fold;
    qsizetype m_ell = -1;
    qsizetype m_per = 1;
    bool m_periodic = true;
};

// Finds the search text in a folder's bytes in place, without a folded copy of the folder. Ordinary
// texts are scanned sixteen start positions at a time for the first and the last byte of the search
// text, and only those candidates compared in full; when the candidates cost more than a few times the
// bytes scanned (a text of few letters, a search text that repeats them), the rest of the text is
// searched by Two-Way, so no search text makes a search quadratic.
class Matcher {
public:
    Matcher(QByteArrayView needle, SearchOptions options)
        : m_needle(options.caseSensitive ? needle.toByteArray() : FoldAsciiUpper(needle)),
          m_mask(needle.size(), '\xFF'), m_wholeWords(options.wholeWords) {
        for (int c = 0; c < 256; ++c)
            m_fold[c] = static_cast<unsigned char>(!options.caseSensitive && c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (!options.caseSensitive) {
            // The mask clears the case bit where the search text has an ASCII letter: (byte & mask) is
            // the folded byte exactly when the byte is that letter in either case.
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
        const auto accept = [&](qsizetype pos) { return accepted(text, pos); };
        qsizetype pos = from;
#if defined(__SSE2__)
        const qsizetype tail = len - 1;
        const __m128i first = _mm_set1_epi8(m_needle[0]);
        const __m128i firstMask = _mm_set1_epi8(m_mask[0]);
        const __m128i last = _mm_set1_epi8(m_needle[tail]);
        const __m128i lastMask = _mm_set1_epi8(m_mask[tail]);
        qsizetype compared = 0; // bytes the candidates may have cost so far
        for (; pos + 15 <= lastStart; pos += 16) {
            if (compared > 4 * (pos - from) + 4096)
                return TwoWay(m_needle, m_fold).find(t, pos, lastStart, accept);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + pos + tail));
            const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, firstMask), first),
                                               _mm_cmpeq_epi8(_mm_and_si128(b, lastMask), last));
            for (auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
                const qsizetype candidate = pos + std::countr_zero(bits);
                compared += len;
                if (matchesAt(t, candidate) && accepted(text, candidate))
                    return candidate;
            }
        }
        for (; pos <= lastStart; ++pos) { // at most 15 starts
            if (matchesAt(t, pos) && accepted(text, pos))
                return pos;
        }
        return -1;
#else
        return TwoWay(m_needle, m_fold).find(t, pos, lastStart, accept);
#endif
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
    unsigned char m_fold[256];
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
        // All folders: the others from the one used longest ago (the last) down to the first, then the
        // starting folder again from its beginning.
        if (options.allFolders) {
            int next = pass == 1 ? lastFolder : folder - 1;
            if (next == current)
                --next;
            folder = next < 0 ? current : next;
        }
        from = 0;
    }
}

} // namespace zelvo::core
