// SPDX-License-Identifier: GPL-3.0-or-later
// A file's identity from stat(2).
#include "core/file_identity.h"

#include <QFile>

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

} // namespace zelvo::core
