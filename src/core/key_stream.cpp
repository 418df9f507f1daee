#include "core/key_stream.h"

#include <algorithm>
#include <array>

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

// The generator advanced by 1..4 steps at once: seed * multiplier + increment.
struct Step {
    std::uint32_t multiplier;
    std::uint32_t increment;
};
constexpr std::array<Step, 4> MakeSteps() {
    std::array<Step, 4> steps{};
    Step step{kMultiplier, 1u};
    for (Step& s : steps) {
        s = step;
        step = Step{step.multiplier * kMultiplier, step.increment * kMultiplier + 1u};
    }
    return steps;
}
constexpr auto kStep = MakeSteps();

} // namespace

std::uint32_t KeyStream::CipherRandom(std::uint32_t n) {
    CipherSeed = CipherSeed * kMultiplier + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * CipherSeed) >> 32);
}

void KeyStream::ComputeRandSeed(QByteArrayView password) {
    m_password = password.first(std::min<qsizetype>(password.size(), kMaxPasswordBytes)).toByteArray();
    CipherSeed = kStartConstant;
    const qsizetype length = m_password.size();
    if (length == 0)
        return;
    const auto byteAt = [&](qsizetype i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(m_password[i])); };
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
