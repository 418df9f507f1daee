// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

namespace zelvo::core {

// What tells one version of a file from another: where it lives (device and inode), its size, its
// modification time and its status-change time as the file system reports them, and a hash of its
// bytes. The status-change time cannot be set back: a tool that restores the modification time after
// writing (as sync and copy tools do) still changes it.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch
    qint64 changedNs = 0;
    QByteArray hash; // of the bytes; empty when not known

    // The same file, untouched since, as far as the file system tells without reading it.
    bool sameStat(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs &&
               changedNs == other.changedNs;
    }
};

// The identity of the file at `path` now (a link is followed), without its hash; nothing when no file
// is there.
std::optional<FileIdentity> StatFile(const QString& path);

// The hash FileIdentity keeps, of bytes given at once or in pieces: BLAKE2b-256, which runs at several
// times the speed of SHA-256 here, so that hashing what a save writes costs little beside the write.
QByteArray HashBytes(QByteArrayView bytes);
class BytesHasher {
public:
    BytesHasher();
    void add(QByteArrayView piece);
    QByteArray result() const;

private:
    alignas(64) std::array<unsigned char, 384> m_state{}; // libsodium's crypto_generichash_state
};

} // namespace zelvo::core
