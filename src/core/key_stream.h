// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <cstdint>

namespace zelvo::core {

// The three constants of the seed derivation, fixed for all notebooks.
inline constexpr std::uint32_t kStartConstant = 0x9E3779B9u;
inline constexpr std::uint32_t kInnerMultiplier = 16777213u;
inline constexpr std::uint32_t kOuterMultiplier = 15485863u;
// The longest password of the line cipher (the legacy format), in bytes.
inline constexpr int kMaxPasswordBytes = 32;

// The line cipher's key stream. One object is one pass over a file: it owns its generator state and
// the password, so two passes never disturb each other.
class KeyStream {
public:
    KeyStream() = default;
    explicit KeyStream(std::uint32_t seed) : CipherSeed(seed) {}

    // Advances the generator one step and returns a number in 0..n-1 (0 when n is 0).
    std::uint32_t CipherRandom(std::uint32_t n);
    // Advances the generator `steps` steps at once, as many CipherRandom calls would: for a reader that
    // starts deciphering in the middle of a file, from the number of bytes enciphered before.
    void Skip(std::uint64_t steps);
    // Seeds the generator from `password` and keeps the password for Crypt. An empty password
    // switches the cipher off. Only the first kMaxPasswordBytes bytes are used (callers refuse
    // longer passwords; cutting them here keeps the seed derivation's 33 steps well defined).
    void ComputeRandSeed(QByteArrayView password);
    // Enciphers (true) or deciphers (false) one line in place; its length never changes.
    void Crypt(QByteArray& line, bool encipher);
    // The same over raw bytes, for callers that own a buffer.
    void Crypt(char* data, qsizetype size, bool encipher);

    bool enabled() const { return !m_password.isEmpty(); }
    // Whether Crypt runs 32 positions at a time (x86-64 with AVX2) rather than the serial loop; both
    // give the same bytes. The environment variable ZELVO_KEY_STREAM=serial asks for the serial loop.
    static bool LanesInUse();

    std::uint32_t CipherSeed = 0;

private:
    QByteArray m_password;
    // The password's bytes reduced mod 224 and repeated, so that the key bytes of any 32 positions in a
    // row are one load: m_keyRun[i] = m_password[i mod L] mod 224.
    std::array<unsigned char, kMaxPasswordBytes + 32> m_keyRun{};
};

} // namespace zelvo::core
