// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Finding bytes of a kind in a buffer sixteen at a time (SSE2 where the compiler has it, a plain loop
// elsewhere): the one place that speaks to the processor's vector instructions for byte scans.

#include <QByteArrayView>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvo::core {

// A kind of byte: those below one bound, those from another bound up, and up to three values. The
// scans take it as a template argument, so that each kind compiles to just the comparisons it needs.
struct ByteClass {
    // Bytes below `bound` (1..255).
    static constexpr ByteClass Below(int bound) {
        ByteClass set;
        set.below = bound;
        return set;
    }
    // Bytes from `bound` (1..255) up.
    static constexpr ByteClass AtLeast(int bound) {
        ByteClass set;
        set.atLeast = bound;
        return set;
    }
    // Exactly these byte values.
    template <typename... Bytes> static constexpr ByteClass Of(Bytes... bytes) { return ByteClass().orOf(bytes...); }
    // This kind and the values given (at most three values in all).
    template <typename... Bytes> constexpr ByteClass orOf(Bytes... bytes) const {
        ByteClass set = *this;
        ((set.values[std::size_t(set.count++)] = static_cast<unsigned char>(bytes)), ...);
        return set;
    }

    constexpr bool contains(unsigned char byte) const {
        if (byte < below || byte >= atLeast)
            return true;
        for (int i = 0; i < count; ++i) {
            if (values[std::size_t(i)] == byte)
                return true;
        }
        return false;
    }

    // Public, so that a ByteClass can be a template argument.
    int below = 0;
    int atLeast = 256;
    std::array<unsigned char, 3> values{};
    int count = 0;
};

#if defined(__SSE2__)
// Byte i is 0xff when byte i of the sixteen at `p` is of kind `Set`, else 0.
template <ByteClass Set> __m128i Hits16(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    // Unsigned comparisons through the minimum and maximum: v < b exactly when min(v, b - 1) == v.
    if constexpr (Set.below > 0)
        hits = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(char(Set.below - 1))), v);
    if constexpr (Set.atLeast < 256)
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(Set.atLeast))), v));
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(char(Set.values[I]))))), ...);
    }
    (std::make_index_sequence<std::size_t(Set.count)>());
    return hits;
}
#endif

// Bit i is set when byte i of the sixteen at `p` is of kind `Set`.
template <ByteClass Set> std::uint32_t Match16(const char* p) {
#if defined(__SSE2__)
    if constexpr (Set.below == 0 && Set.atLeast == 0x80 && Set.count == 0) // the top bits themselves
        return std::uint32_t(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
    return std::uint32_t(_mm_movemask_epi8(Hits16<Set>(p)));
#else
    std::uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
        bits |= std::uint32_t(Set.contains(static_cast<unsigned char>(p[i]))) << i;
    return bits;
#endif
}

// The offset of the first byte of `bytes` of kind `Set`, or bytes.size() when there is none.
template <ByteClass Set> qsizetype FindFirstOf(QByteArrayView bytes) {
    const char* const p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        if (const std::uint32_t bits = Match16<Set>(p + i) | Match16<Set>(p + i + 16) << 16)
            return i + std::countr_zero(bits);
    }
    if (i + 16 <= size) {
        if (const std::uint32_t bits = Match16<Set>(p + i))
            return i + std::countr_zero(bits);
        i += 16;
    }
    if (i < size && size >= 16) {
        // The last sixteen bytes, overlapping those already looked at: only the bits of the new ones count.
        const std::uint32_t bits = Match16<Set>(p + size - 16) >> (i - (size - 16));
        return bits ? i + std::countr_zero(bits) : size;
    }
    for (; i < size; ++i) {
        if (Set.contains(static_cast<unsigned char>(p[i])))
            return i;
    }
    return size;
}

// Whether every byte is below 0x80, looked at without a branch per piece: for the many short lines of
// a text, where FindFirstOf's way of stopping early costs more than it saves.
inline bool IsAscii(QByteArrayView bytes) {
    const char* const p = bytes.data();
    const qsizetype size = bytes.size();
    constexpr ByteClass kHigh = ByteClass::AtLeast(0x80);
    if (size >= 16) {
        std::uint32_t high = Match16<kHigh>(p + size - 16); // the last sixteen, overlapping the rest
        for (qsizetype i = 0; i + 16 < size; i += 16)
            high |= Match16<kHigh>(p + i);
        return high == 0;
    }
    std::uint64_t words = 0;
    if (size >= 8) {
        std::uint64_t first = 0, last = 0;
        std::memcpy(&first, p, 8);
        std::memcpy(&last, p + size - 8, 8);
        words = first | last;
    } else {
        for (qsizetype i = 0; i < size; ++i)
            words |= static_cast<unsigned char>(p[i]);
    }
    return (words & 0x8080808080808080u) == 0;
}

// How many bytes of `bytes` are of kind `Set`.
template <ByteClass Set> qsizetype CountOf(QByteArrayView bytes) {
    const char* const p = bytes.data();
    const qsizetype size = bytes.size();
    qsizetype count = 0;
    qsizetype i = 0;
#if defined(__SSE2__)
    // Each byte of the sums counts its lane's hits, 255 rounds at most before they are added up.
    while (i + 16 <= size) {
        __m128i sums = _mm_setzero_si128();
        for (int round = 0; round < 255 && i + 16 <= size; ++round, i += 16)
            sums = _mm_sub_epi8(sums, Hits16<Set>(p + i));
        const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
    }
#endif
    for (; i < size; ++i)
        count += Set.contains(static_cast<unsigned char>(p[i]));
    return count;
}

// The positions of the bytes of kind `Set` in a buffer, found 64 bytes at a time and handed out in
// order: one pass over the buffer however close together they are. With a kind `Also`, the same pass
// notes where its bytes are, for alsoIn.
template <ByteClass Set, ByteClass Also = ByteClass()> class ByteScanner {
public:
    explicit ByteScanner(QByteArrayView bytes) : m_data(bytes.data()), m_size(bytes.size()) {}

    // The first position at or after `from` that holds such a byte, or the buffer's size. Calls must not
    // go backwards.
    qsizetype next(qsizetype from) {
        for (;;) {
            if (from >= m_chunk && from < m_chunk + 64) {
                const std::uint64_t m = m_mask & (~std::uint64_t(0) << (from - m_chunk));
                if (m)
                    return m_chunk + std::countr_zero(m);
                from = m_chunk + 64;
            }
            if (from >= m_size)
                return m_size;
            load(from);
        }
    }

    // Whether a byte of kind `Also` is at or after `start` and before `end`, where `end` is what
    // next(start) returned and is not the buffer's size.
    bool alsoIn(qsizetype start, qsizetype end) const {
        static_assert(kNotes, "a scanner with a kind Also");
        if (m_lastAlso >= start)
            return true;
        const std::uint64_t below = (std::uint64_t(1) << (end - m_chunk)) - 1;
        const std::uint64_t from = ~std::uint64_t(0) << std::max<qsizetype>(start - m_chunk, 0);
        return (m_also & below & from) != 0;
    }

private:
    static constexpr bool kNotes = Also.below > 0 || Also.atLeast<256 || Also.count> 0;

    void load(qsizetype from) {
        if constexpr (kNotes) {
            if (m_also)
                m_lastAlso = m_chunk + 63 - std::countl_zero(m_also);
            m_also = 0;
        }
        m_chunk = from;
        m_mask = 0;
        qsizetype i = 0;
        if (m_size - from >= 64) {
            for (; i < 64; i += 16) {
                m_mask |= std::uint64_t(Match16<Set>(m_data + from + i)) << i;
                if constexpr (kNotes)
                    m_also |= std::uint64_t(Match16<Also>(m_data + from + i)) << i;
            }
            return;
        }
        for (; i < 64 && from + i < m_size; ++i) {
            const auto byte = static_cast<unsigned char>(m_data[from + i]);
            m_mask |= std::uint64_t(Set.contains(byte)) << i;
            if constexpr (kNotes)
                m_also |= std::uint64_t(Also.contains(byte)) << i;
        }
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_chunk = -64;
    std::uint64_t m_mask = 0;
    std::uint64_t m_also = 0;  // the bytes of kind Also in the chunk
    qsizetype m_lastAlso = -1; // the last of them before the chunk
};

} // namespace zelvo::core
