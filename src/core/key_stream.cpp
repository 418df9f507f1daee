#include "core/key_stream.h"

#include <algorithm>

namespace zelvo::core {

namespace {

// The cipher works on the 224 byte values 32..255.
constexpr int kFirstByte = 32;
constexpr int kRange = 224;

} // namespace

std::uint32_t KeyStream::CipherRandom(std::uint32_t n) {
    CipherSeed = CipherSeed * 134775813u + 1u;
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
    const auto* key = reinterpret_cast<const unsigned char*>(m_password.constData());
    // Position j is keyed by byte (j + 1) mod L; k walks that index without a division per byte.
    qsizetype k = length > 1 ? 1 : 0;
    for (qsizetype j = 0; j < size; ++j) {
        const int c = static_cast<unsigned char>(data[j]) - kFirstByte; // -32..223
        const int shift = key[k] + static_cast<int>(CipherRandom(256));   // 0..510
        // Offsets of 224 keep the dividend non-negative, so % is the non-negative remainder.
        const int v = encipher ? (c + shift + kRange) % kRange : (c - shift + 3 * kRange) % kRange;
        data[j] = static_cast<char>(v + kFirstByte);
        if (++k == length)
            k = 0;
    }
}

} // namespace zelvo::core
