// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/secret_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// The strong notebook format: the notebook's plain bytes sealed with XChaCha20-Poly1305 under a key
// that Argon2id derives from the password. docs/FILE_FORMAT.md describes it byte for byte.
namespace zelvo::core::strong {

// Byte 1 cannot begin a notebook of the line format (its lines hold no byte below 32), so a file is
// told apart by its first byte alone; the name and the version follow.
inline constexpr QByteArrayView kMagic("\x01Zelvo-strong", 13);
// Version 1 has no save counter; version 2, which every save writes, adds it after the nonce.
inline constexpr std::uint8_t kVersion1 = 1;
inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::uint8_t kKdfArgon2id13 = 2;
inline constexpr qsizetype kSaltSize = 16;
inline constexpr qsizetype kNonceSize = 24;
inline constexpr qsizetype kHeaderSize1 = 72;
inline constexpr qsizetype kHeaderSize = 80;
inline constexpr qsizetype kTagSize = 16;
inline constexpr qsizetype kKeySize = 32;

// The longest password of the strong format, in bytes: a passphrase of many words.
inline constexpr int kMaxPasswordBytes = 1024;

// Argon2id's cost: passes over the memory and the memory in bytes.
struct KdfLimits {
    std::uint64_t passes = 0;
    std::uint64_t memoryBytes = 0;
    friend bool operator==(const KdfLimits&, const KdfLimits&) = default;
};

// What new strong notebooks are written with: 3 passes over 256 MiB (about half a second to unlock
// on a current desktop; libsodium's "moderate" level, four times its interactive memory).
KdfLimits DefaultLimits();

// The most a file may ask for. Anyone who can write the file can raise its limits (they are checked by
// the tag only once the key is derived), so a key is never derived above them: the derivation would
// hold the machine for minutes and its memory.
inline constexpr std::uint64_t kMaxPasses = 16;
inline constexpr std::uint64_t kMaxMemoryBytes = std::uint64_t(1) << 30;

// The limits a key is derived with: from libsodium's minimum up to the most above.
bool LimitsAcceptable(const KdfLimits& limits);

// How the limits of a file compare with what Zelvo asks of a key.
enum class Cost {
    Usual,
    Weak,    // below libsodium's interactive limits: a guess at the password costs little
    TooHigh, // above kMaxPasses or kMaxMemoryBytes: no key is derived
};
Cost JudgeCost(const KdfLimits& limits);

// A number of bytes, exact: "256 MiB", "8 KiB", "8704 bytes".
QString MemoryText(std::uint64_t bytes);
// "3 passes over 256 MiB".
QString LimitsText(const KdfLimits& limits);
// What the window and zelvo-cli say of a file whose limits are Cost::TooHigh, and of a weak key.
QString TooCostlyText(const KdfLimits& limits);
QString WeakKeyText(const KdfLimits& limits);

struct Header {
    std::uint8_t version = kVersion;
    KdfLimits limits;
    std::array<unsigned char, kSaltSize> salt{};
    std::array<unsigned char, kNonceSize> nonce{};
    // How many saves made the file: each save writes the counter of the file it replaces plus one, so
    // that an older file put back in place of a newer one shows a lower counter. 0 in a version 1 file:
    // not known. Trusted only once the tag is checked (Unlock, Open).
    std::uint64_t saveCounter = 0;
    // The bytes the header takes in the file (the version decides).
    qsizetype size() const { return version == kVersion1 ? kHeaderSize1 : kHeaderSize; }
};

// Whether the file begins like a strong notebook (the magic), whatever follows.
bool LooksStrong(QByteArrayView file);

// The header of a strong notebook (version 1 or 2); nullopt when the file is not one, is cut inside its
// header, has another version or key derivation, or limits below libsodium's minimum. Limits above the
// most that Zelvo allows are read (JudgeCost tells), but no key is derived with them.
std::optional<Header> ParseHeader(QByteArrayView file);

// A key derived from a password, with the salt and limits it was derived with. Kept in guarded memory.
class Key {
public:
    // A key with a new random salt; nullopt when the memory for the derivation cannot be had.
    static std::optional<Key> Create(QByteArrayView password, const KdfLimits& limits = DefaultLimits());
    // The key a file's header asks for.
    static std::optional<Key> Derive(QByteArrayView password, const KdfLimits& limits,
                                     const std::array<unsigned char, kSaltSize>& salt);

    // The same key in guarded memory of its own.
    Key copy() const;

    const KdfLimits& limits() const { return m_limits; }
    const std::array<unsigned char, kSaltSize>& salt() const { return m_salt; }
    const unsigned char* bytes() const { return m_key.data(); }

private:
    Key() = default;
    SecretBytes m_key;
    KdfLimits m_limits;
    std::array<unsigned char, kSaltSize> m_salt{};
};

// A file's key derived from the password its header asks for, the plain bytes it opened and its
// (authenticated) save counter.
struct Unlocked {
    Key key;
    QByteArray plain;
    std::uint64_t saveCounter = 0;
};
// nullopt for a wrong password, a changed or cut file, or one that is not a strong notebook.
std::optional<Unlocked> Unlock(QByteArrayView file, QByteArrayView password);

// The whole file, of the current version: the header with a fresh random nonce and `saveCounter`,
// then the sealed bytes and their tag. The header is authenticated with them.
QByteArray Seal(QByteArrayView plain, const Key& key, std::uint64_t saveCounter);

// The plain bytes, or nullopt when the file is not a strong notebook, was sealed with another key
// (a wrong password, another salt or other limits), or any byte of it was changed, added or cut.
std::optional<QByteArray> Open(QByteArrayView file, const Key& key);
// The same, deciphered where the file's bytes are: the plain bytes are a view into `file`, which then
// holds them (wipe it when done). Nothing as for Open, and `file` is left as it was.
std::optional<QByteArrayView> OpenInPlace(QByteArray& file, const Key& key);

} // namespace zelvo::core::strong
