// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_stream.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZELVO_KEY_STREAM_LANES 1
#endif

namespace zelvo::core {

namespace {

// The cipher works on the 224 byte values 32..255.
constexpr int kFirstByte = 32;
constexpr int kRange = 224;
constexpr std::uint32_t kMultiplier = 134775813u;

// Byte b shifted by s (key byte plus draw, 0..510) is kEncipherTable[b + s] when enciphering and
// kDecipherTable[b - s + kTableBias] when deciphering: ((b - 32 +- s) mod 224) + 32 with the non-negative
// remainder, looked up instead of divided.
constexpr int kTableBias = 510;
constexpr std::size_t kTableSize = 255 + 510 + 1;

constexpr std::array<unsigned char, kTableSize> MakeTable(int bias) {
    std::array<unsigned char, kTableSize> table{};
    for (int i = 0; i < int(kTableSize); ++i) {
        const int c = i - bias - kFirstByte;
        table[std::size_t(i)] = static_cast<unsigned char>(((c % kRange) + kRange) % kRange + kFirstByte);
    }
    return table;
}
constexpr auto kEncipherTable = MakeTable(0);
constexpr auto kDecipherTable = MakeTable(kTableBias);

// The generator advanced by n steps at once is again one step of the same form: seed * A^n + C_n.
struct Step {
    std::uint32_t multiplier;
    std::uint32_t increment;
};
constexpr Step Jump(int n) {
    Step jump{1u, 0u};
    for (int i = 0; i < n; ++i)
        jump = Step{jump.multiplier * kMultiplier, jump.increment * kMultiplier + 1u};
    return jump;
}
constexpr std::array<Step, 4> kStep = {Jump(1), Jump(2), Jump(3), Jump(4)};

#ifdef ZELVO_KEY_STREAM_LANES
// Thirty-two positions at a time in four vectors of eight 32-bit seeds. Every lane holds the seed of its
// own position, computed from the seed before the block by a jump, and steps 32 positions at once, so
// no lane waits for another. Lane i of vector v is the position that packing the four vectors' top
// bytes puts at byte i of the result: 4v + i for the low half, 16 + 4v + (i - 4) for the high half.
constexpr int kBlock = 32;
constexpr int LanePosition(int v, int i) { return i < 4 ? 4 * v + i : 16 + 4 * v + (i - 4); }

struct LaneJumps {
    alignas(32) std::uint32_t multiplier[4][8];
    alignas(32) std::uint32_t increment[4][8];
};
constexpr LaneJumps MakeLaneJumps() {
    LaneJumps jumps{};
    for (int v = 0; v < 4; ++v) {
        for (int i = 0; i < 8; ++i) {
            const Step step = Jump(LanePosition(v, i) + 1);
            jumps.multiplier[v][i] = step.multiplier;
            jumps.increment[v][i] = step.increment;
        }
    }
    return jumps;
}
constexpr LaneJumps kLaneJumps = MakeLaneJumps();
constexpr Step kBlockJump = Jump(kBlock);

// (a + b) mod 224 and (a - b) mod 224 for bytes a, b in 0..223, without leaving eight bits.
__attribute__((target("avx2"))) inline __m256i AddMod224(__m256i a, __m256i b) {
    const __m256i rest = _mm256_sub_epi8(_mm256_set1_epi8(char(224)), b); // 1..224
    const __m256i wraps = _mm256_cmpeq_epi8(_mm256_max_epu8(a, rest), a); // a + b >= 224
    return _mm256_blendv_epi8(_mm256_add_epi8(a, b), _mm256_sub_epi8(a, rest), wraps);
}
__attribute__((target("avx2"))) inline __m256i SubMod224(__m256i a, __m256i b) {
    const __m256i fits = _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a); // a >= b
    return _mm256_add_epi8(_mm256_sub_epi8(a, b), _mm256_andnot_si256(fits, _mm256_set1_epi8(char(224))));
}

// One block of 32 bytes, keyed from `key` (32 reduced key bytes), with the seeds in `seeds`.
__attribute__((target("avx2"))) inline __m256i CryptBlock(__m256i bytes, const unsigned char* key,
                                                          const __m256i (&seeds)[4], bool encipher) {
    // CipherRandom(256) is each seed's top byte; the packs leave them in position order.
    const __m256i low = _mm256_packus_epi32(_mm256_srli_epi32(seeds[0], 24), _mm256_srli_epi32(seeds[1], 24));
    const __m256i high = _mm256_packus_epi32(_mm256_srli_epi32(seeds[2], 24), _mm256_srli_epi32(seeds[3], 24));
    __m256i draws = _mm256_packus_epi16(low, high);
    draws = _mm256_min_epu8(draws, _mm256_sub_epi8(draws, _mm256_set1_epi8(char(224)))); // mod 224
    const __m256i shift = AddMod224(draws, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
    // c = byte - 32 mod 224: bytes below 32 wrap to 224..255 in eight bits, 32 too high.
    __m256i c = _mm256_sub_epi8(bytes, _mm256_set1_epi8(32));
    const __m256i wrapped = _mm256_cmpeq_epi8(_mm256_max_epu8(c, _mm256_set1_epi8(char(224))), c);
    c = _mm256_sub_epi8(c, _mm256_and_si256(wrapped, _mm256_set1_epi8(32)));
    const __m256i out = encipher ? AddMod224(c, shift) : SubMod224(c, shift);
    return _mm256_add_epi8(out, _mm256_set1_epi8(32));
}

// The generator jumped ahead 0..32 steps.
constexpr std::array<Step, kBlock + 1> MakeJumps() {
    std::array<Step, kBlock + 1> jumps{};
    for (int n = 0; n <= kBlock; ++n)
        jumps[std::size_t(n)] = Jump(n);
    return jumps;
}
constexpr auto kJumps = MakeJumps();

__attribute__((target("avx2"))) inline void StepSeeds(__m256i (&seeds)[4], Step step) {
    const __m256i a = _mm256_set1_epi32(int(step.multiplier));
    const __m256i c = _mm256_set1_epi32(int(step.increment));
    for (__m256i& s : seeds)
        s = _mm256_add_epi32(_mm256_mullo_epi32(s, a), c);
}

// Copies n < 32 bytes with a few overlapping fixed-size moves instead of a call.
inline void CopyShort(unsigned char* to, const unsigned char* from, qsizetype n) {
    const auto move = [&](auto chunk) {
        constexpr auto size = sizeof chunk;
        std::memcpy(&chunk, from, size);
        std::memcpy(to, &chunk, size);
        std::memcpy(&chunk, from + n - size, size);
        std::memcpy(to + n - size, &chunk, size);
    };
    struct Sixteen {
        std::uint64_t a, b;
    };
    if (n >= 16)
        move(Sixteen{});
    else if (n >= 8)
        move(std::uint64_t{});
    else if (n >= 4)
        move(std::uint32_t{});
    else
        for (qsizetype i = 0; i < n; ++i)
            to[i] = from[i];
}

// The seed of a block's last position (31), which packing puts in the last lane of the last vector.
__attribute__((target("avx2"))) inline std::uint32_t LastSeed(const __m256i (&seeds)[4]) {
    return static_cast<std::uint32_t>(_mm256_extract_epi32(seeds[3], 7));
}

// The laned form of the serial loop in KeyStream::Crypt; returns the seed after the last byte. `key` is
// the key run and `keyIndex` the index of the first position's key byte; `length` the password's.
__attribute__((target("avx2"))) std::uint32_t CryptLanes(unsigned char* bytes, qsizetype size, const unsigned char* key,
                                                         int keyIndex, int length, std::uint32_t seed, bool encipher) {
    __m256i seeds[4];
    const __m256i start = _mm256_set1_epi32(int(seed));
    for (int v = 0; v < 4; ++v) {
        const __m256i a = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneJumps.multiplier[v]));
        const __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneJumps.increment[v]));
        seeds[v] = _mm256_add_epi32(_mm256_mullo_epi32(start, a), c);
    }
    if (size < kBlock) {
        // A short line through a copy, so that nothing past its end is read or written.
        alignas(32) unsigned char block[kBlock] = {};
        CopyShort(block, bytes, size);
        const __m256i out =
            CryptBlock(_mm256_load_si256(reinterpret_cast<const __m256i*>(block)), key + keyIndex, seeds, encipher);
        _mm256_store_si256(reinterpret_cast<__m256i*>(block), out);
        CopyShort(bytes, block, size);
        return seed * kJumps[std::size_t(size)].multiplier + kJumps[std::size_t(size)].increment;
    }
    // Full blocks from the start; the last block ends with the line, computed from the bytes as they
    // were, so that where it overlaps the block before it comes out the same.
    const int keyStep = kBlock % length;
    auto* const last = reinterpret_cast<__m256i*>(bytes + size - kBlock);
    const __m256i lastBlock = _mm256_loadu_si256(last);
    const qsizetype blocks = (size - 1) / kBlock; // before the last one
    for (qsizetype b = 0; b < blocks; ++b) {
        auto* const at = reinterpret_cast<__m256i*>(bytes + b * kBlock);
        _mm256_storeu_si256(at, CryptBlock(_mm256_loadu_si256(at), key + keyIndex, seeds, encipher));
        if (b + 1 < blocks) {
            StepSeeds(seeds, kBlockJump);
            keyIndex += keyStep;
            if (keyIndex >= length)
                keyIndex -= length;
        }
    }
    if (blocks > 0) {
        // The last block starts 1..32 positions after the last full one.
        const qsizetype ahead = size - kBlock - (blocks - 1) * kBlock;
        StepSeeds(seeds, kJumps[std::size_t(ahead)]);
        keyIndex = int((keyIndex + ahead) % length);
    }
    _mm256_storeu_si256(last, CryptBlock(lastBlock, key + keyIndex, seeds, encipher));
    return LastSeed(seeds);
}

bool HasLanes() {
    static const bool lanes = __builtin_cpu_supports("avx2") && qgetenv("ZELVO_KEY_STREAM") != "serial";
    return lanes;
}
#endif

} // namespace

bool KeyStream::LanesInUse() {
#ifdef ZELVO_KEY_STREAM_LANES
    return HasLanes();
#else
    return false;
#endif
}

std::uint32_t KeyStream::CipherRandom(std::uint32_t n) {
    CipherSeed = CipherSeed * kMultiplier + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * CipherSeed) >> 32);
}

void KeyStream::Skip(std::uint64_t steps) {
    // The generator n steps ahead is one step of the same form (see Jump), built here from its powers of two.
    Step power{kMultiplier, 1u};
    for (; steps != 0; steps >>= 1) {
        if (steps & 1u)
            CipherSeed = CipherSeed * power.multiplier + power.increment;
        power = Step{power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
    }
}

void KeyStream::ComputeRandSeed(QByteArrayView password) {
    m_password = password.first(std::min<qsizetype>(password.size(), kMaxPasswordBytes)).toByteArray();
    CipherSeed = kStartConstant;
    const qsizetype length = m_password.size();
    if (length == 0)
        return;
    for (std::size_t i = 0; i < m_keyRun.size(); ++i)
        m_keyRun[i] =
            static_cast<unsigned char>(static_cast<unsigned char>(m_password[qsizetype(i) % length]) % kRange);
    const auto byteAt = [&](qsizetype i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(m_password[i]));
    };
    std::uint32_t sum = 0;
    for (qsizetype i = 0; i <= kMaxPasswordBytes; ++i) {
        if (i < length) {
            const std::uint32_t b = byteAt(i);
            sum += CipherRandom(b * kInnerMultiplier) * b;
        } else {
            sum += CipherRandom(byteAt(0) * kOuterMultiplier);
        }
    }
    CipherSeed = sum;
}

void KeyStream::Crypt(QByteArray& line, bool encipher) {
    if (m_password.isEmpty() || line.isEmpty())
        return;
    Crypt(line.data(), line.size(), encipher);
}

void KeyStream::Crypt(char* data, qsizetype size, bool encipher) {
    const qsizetype length = m_password.size();
    if (length == 0 || size == 0)
        return;
    const auto* const key = reinterpret_cast<const unsigned char*>(m_password.constData());
    // Byte b shifted by s is table[b + s] (enciphering) or table[b - s] (deciphering, biased).
    const unsigned char* const table = encipher ? kEncipherTable.data() : kDecipherTable.data() + kTableBias;
    const int sign = encipher ? 1 : -1;
    auto* const bytes = reinterpret_cast<unsigned char*>(data);
    // Position j is keyed by byte (j + 1) mod L; k walks that index without a division per byte.
    // Everything the loop uses is a local value: the byte stores could otherwise alias it.
    qsizetype k = length > 1 ? 1 : 0;
#ifdef ZELVO_KEY_STREAM_LANES
    if (HasLanes()) {
        CipherSeed = CryptLanes(reinterpret_cast<unsigned char*>(data), size, m_keyRun.data(), int(k), int(length),
                                CipherSeed, encipher);
        return;
    }
#endif
    std::uint32_t seed = CipherSeed;
    const auto transform = [key, table, sign, bytes, length](qsizetype j, std::uint32_t advanced, qsizetype& keyIndex) {
        // CipherRandom(256) is the top byte of the advanced seed.
        const int shift = key[keyIndex] + static_cast<int>(advanced >> 24);
        bytes[j] = table[bytes[j] + sign * shift];
        keyIndex = keyIndex + 1 == length ? 0 : keyIndex + 1;
    };
    // Four generator steps at a time, each computed from the same seed, so that the steps do not wait
    // for one another; the seeds are exactly those of four successive CipherRandom calls.
    qsizetype j = 0;
    for (; j + 4 <= size; j += 4) {
        const std::uint32_t s1 = seed * kStep[0].multiplier + kStep[0].increment;
        const std::uint32_t s2 = seed * kStep[1].multiplier + kStep[1].increment;
        const std::uint32_t s3 = seed * kStep[2].multiplier + kStep[2].increment;
        const std::uint32_t s4 = seed * kStep[3].multiplier + kStep[3].increment;
        transform(j, s1, k);
        transform(j + 1, s2, k);
        transform(j + 2, s3, k);
        transform(j + 3, s4, k);
        seed = s4;
    }
    for (; j < size; ++j) {
        seed = seed * kMultiplier + 1u;
        transform(j, seed, k);
    }
    CipherSeed = seed;
}

} // namespace zelvo::core
