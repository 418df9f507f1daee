#include "core/file_identity.h"

#include "core/secret_bytes.h"

#include <QFile>

#include <sodium.h>

#include <cstring>

#include <sys/stat.h>

namespace zelvo::core {

std::optional<FileIdentity> StatFile(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<quint64>(info.st_dev);
    identity.inode = static_cast<quint64>(info.st_ino);
    identity.size = static_cast<qint64>(info.st_size);
    const auto ns = [](const timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    identity.modifiedNs = ns(info.st_mtim);
    identity.changedNs = ns(info.st_ctim);
    return identity;
}

namespace {

constexpr size_t kHashBytes = 32;
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

crypto_generichash_state* State(std::array<unsigned char, 384>& storage) {
    return reinterpret_cast<crypto_generichash_state*>(storage.data());
}

} // namespace

QByteArray HashBytes(QByteArrayView bytes) {
    BytesHasher hasher;
    hasher.add(bytes);
    return hasher.result();
}

BytesHasher::BytesHasher() {
    SodiumReady();
    crypto_generichash_init(State(m_state), nullptr, 0, kHashBytes);
}

void BytesHasher::add(QByteArrayView piece) {
    crypto_generichash_update(State(m_state), reinterpret_cast<const unsigned char*>(piece.data()),
                              static_cast<unsigned long long>(piece.size()));
}

QByteArray BytesHasher::result() const {
    alignas(64) std::array<unsigned char, 384> copy = m_state; // finishing consumes the state
    QByteArray hash(qsizetype(kHashBytes), Qt::Uninitialized);
    crypto_generichash_final(State(copy), reinterpret_cast<unsigned char*>(hash.data()), kHashBytes);
    return hash;
}

} // namespace zelvo::core
