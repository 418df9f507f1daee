// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/strong_format.h"

#include <sodium.h>

#include <QtEndian>
#include <cstring>

namespace zelvo::core::strong {

namespace {

constexpr qsizetype kVersionAt = 13;
constexpr qsizetype kKdfAt = 14;
constexpr qsizetype kReservedAt = 15;
constexpr qsizetype kPassesAt = 16;
constexpr qsizetype kMemoryAt = 24;
constexpr qsizetype kSaltAt = 32;
constexpr qsizetype kNonceAt = 48;
constexpr qsizetype kCounterAt = 72; // version 2 on
static_assert(kNonceAt + kNonceSize == kHeaderSize1);
static_assert(kCounterAt + 8 == kHeaderSize);
static_assert(kSaltSize == crypto_pwhash_SALTBYTES);
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

const unsigned char* Bytes(QByteArrayView view) { return reinterpret_cast<const unsigned char*>(view.data()); }

QByteArray HeaderBytes(const Header& fields) {
    QByteArray header(kHeaderSize, '\0');
    std::memcpy(header.data(), kMagic.data(), size_t(kMagic.size()));
    header[kVersionAt] = char(kVersion);
    header[kKdfAt] = char(kKdfArgon2id13);
    qToLittleEndian(fields.limits.passes, header.data() + kPassesAt);
    qToLittleEndian(fields.limits.memoryBytes, header.data() + kMemoryAt);
    std::memcpy(header.data() + kSaltAt, fields.salt.data(), fields.salt.size());
    std::memcpy(header.data() + kNonceAt, fields.nonce.data(), fields.nonce.size());
    qToLittleEndian(fields.saveCounter, header.data() + kCounterAt);
    return header;
}

} // namespace

KdfLimits DefaultLimits() { return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE}; }

namespace {

bool AboveMinimum(const KdfLimits& limits) {
    return limits.passes >= crypto_pwhash_OPSLIMIT_MIN && limits.memoryBytes >= crypto_pwhash_MEMLIMIT_MIN;
}

} // namespace

bool LimitsAcceptable(const KdfLimits& limits) {
    return AboveMinimum(limits) && limits.passes <= kMaxPasses && limits.memoryBytes <= kMaxMemoryBytes;
}

Cost JudgeCost(const KdfLimits& limits) {
    if (limits.passes > kMaxPasses || limits.memoryBytes > kMaxMemoryBytes)
        return Cost::TooHigh;
    if (limits.passes < crypto_pwhash_OPSLIMIT_INTERACTIVE || limits.memoryBytes < crypto_pwhash_MEMLIMIT_INTERACTIVE)
        return Cost::Weak;
    return Cost::Usual;
}

QString MemoryText(std::uint64_t bytes) {
    if (bytes != 0 && bytes % (std::uint64_t(1) << 30) == 0)
        return QStringLiteral("%1 GiB").arg(bytes >> 30);
    if (bytes != 0 && bytes % (std::uint64_t(1) << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes != 0 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString LimitsText(const KdfLimits& limits) {
    return QStringLiteral("%1 %2 over %3")
        .arg(limits.passes)
        .arg(limits.passes == 1 ? QStringLiteral("pass") : QStringLiteral("passes"), MemoryText(limits.memoryBytes));
}

QString TooCostlyText(const KdfLimits& limits) {
    return QStringLiteral("the file asks for more memory than Zelvo allows: its key is to be derived with %1, and "
                          "Zelvo derives keys with at most %2, so no password was tried")
        .arg(LimitsText(limits), LimitsText({kMaxPasses, kMaxMemoryBytes}));
}

QString WeakKeyText(const KdfLimits& limits) {
    return QStringLiteral("the notebook's key is weak: it was derived with %1 (new notebooks get %2), so a guess "
                          "at its password costs little; zelvo-cli passwd --strong (or \"Strong encryption\" in "
                          "\"Change password\") rewrites it with the default limits")
        .arg(LimitsText(limits), LimitsText(DefaultLimits()));
}

bool LooksStrong(QByteArrayView file) { return file.startsWith(kMagic); }

std::optional<Header> ParseHeader(QByteArrayView file) {
    if (file.size() < kHeaderSize1 || !LooksStrong(file))
        return std::nullopt;
    Header header;
    header.version = std::uint8_t(file[kVersionAt]);
    if ((header.version != kVersion1 && header.version != kVersion) || file.size() < header.size() ||
        std::uint8_t(file[kKdfAt]) != kKdfArgon2id13 || file[kReservedAt] != 0)
        return std::nullopt;
    header.limits.passes = qFromLittleEndian<std::uint64_t>(file.data() + kPassesAt);
    header.limits.memoryBytes = qFromLittleEndian<std::uint64_t>(file.data() + kMemoryAt);
    if (!AboveMinimum(header.limits))
        return std::nullopt;
    std::memcpy(header.salt.data(), file.data() + kSaltAt, header.salt.size());
    std::memcpy(header.nonce.data(), file.data() + kNonceAt, header.nonce.size());
    if (header.version != kVersion1)
        header.saveCounter = qFromLittleEndian<std::uint64_t>(file.data() + kCounterAt);
    return header;
}

std::optional<Key> Key::Create(QByteArrayView password, const KdfLimits& limits) {
    if (!SodiumReady())
        return std::nullopt;
    std::array<unsigned char, kSaltSize> salt{};
    randombytes_buf(salt.data(), salt.size());
    return Derive(password, limits, salt);
}

Key Key::copy() const {
    Key key;
    key.m_key = SecretBytes(m_key.view());
    key.m_limits = m_limits;
    key.m_salt = m_salt;
    return key;
}

std::optional<Key> Key::Derive(QByteArrayView password, const KdfLimits& limits,
                               const std::array<unsigned char, kSaltSize>& salt) {
    if (!SodiumReady() || !LimitsAcceptable(limits))
        return std::nullopt;
    Key key;
    key.m_key = SecretBytes(std::size_t(kKeySize));
    key.m_limits = limits;
    key.m_salt = salt;
    if (crypto_pwhash(key.m_key.data(), kKeySize, password.data(), static_cast<unsigned long long>(password.size()),
                      salt.data(), limits.passes, static_cast<size_t>(limits.memoryBytes),
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return std::nullopt; // the memory it asks for is not there
    return key;
}

QByteArray Seal(QByteArrayView plain, const Key& key, std::uint64_t saveCounter) {
    Header header;
    header.limits = key.limits();
    header.salt = key.salt();
    header.saveCounter = saveCounter;
    randombytes_buf(header.nonce.data(), header.nonce.size());
    QByteArray file = HeaderBytes(header);
    file.resize(kHeaderSize + plain.size() + kTagSize);
    unsigned long long sealedSize = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(file.data()) + kHeaderSize, &sealedSize,
                                               Bytes(plain), static_cast<unsigned long long>(plain.size()), Bytes(file),
                                               kHeaderSize, nullptr, header.nonce.data(), key.bytes());
    file.truncate(kHeaderSize + qsizetype(sealedSize));
    return file;
}

namespace {

// The header of a file sealed with `key`, as far as the header and the size tell.
std::optional<Header> SealedHeader(QByteArrayView file, const Key& key) {
    const std::optional<Header> header = ParseHeader(file);
    if (!header || file.size() < header->size() + kTagSize || header->limits != key.limits() ||
        header->salt != key.salt())
        return std::nullopt;
    return header;
}

// Checks the tag of `file`'s sealed bytes and deciphers them to `plain` (which may be where they are).
bool Decipher(QByteArrayView file, const Header& header, const Key& key, unsigned char* plain) {
    const qsizetype headerSize = header.size(); // all of it authenticated, the counter too
    const qsizetype sealedSize = file.size() - headerSize - kTagSize;
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
               plain, nullptr, Bytes(file) + headerSize, static_cast<unsigned long long>(sealedSize),
               Bytes(file) + headerSize + sealedSize, Bytes(file), static_cast<unsigned long long>(headerSize),
               header.nonce.data(), key.bytes()) == 0;
}

} // namespace

std::optional<QByteArray> Open(QByteArrayView file, const Key& key) {
    const std::optional<Header> header = SealedHeader(file, key);
    if (!header)
        return std::nullopt;
    QByteArray plain(file.size() - header->size() - kTagSize, Qt::Uninitialized);
    if (!Decipher(file, *header, key, reinterpret_cast<unsigned char*>(plain.data())))
        return std::nullopt;
    return plain;
}

std::optional<QByteArrayView> OpenInPlace(QByteArray& file, const Key& key) {
    const std::optional<Header> header = SealedHeader(file, key);
    if (!header)
        return std::nullopt;
    // The tag is checked before anything is deciphered: a refused file keeps its bytes.
    unsigned char* const sealed = reinterpret_cast<unsigned char*>(file.data()) + header->size();
    if (!Decipher(file, *header, key, sealed))
        return std::nullopt;
    return QByteArrayView(file).sliced(header->size(), file.size() - header->size() - kTagSize);
}

std::optional<Unlocked> Unlock(QByteArrayView file, QByteArrayView password) {
    const std::optional<Header> header = ParseHeader(file);
    if (!header)
        return std::nullopt;
    std::optional<Key> key = Key::Derive(password, header->limits, header->salt);
    if (!key)
        return std::nullopt;
    std::optional<QByteArray> plain = Open(file, *key);
    if (!plain)
        return std::nullopt;
    return Unlocked{std::move(*key), std::move(*plain), header->saveCounter};
}

} // namespace zelvo::core::strong
