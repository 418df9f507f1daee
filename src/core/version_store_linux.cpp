// SPDX-License-Identifier: GPL-3.0-or-later
// How a file that a save replaces is held for the versions on Linux: an open descriptor keeps the old
// file alive across the save's rename, and a hard link in the store makes it a version without a copy.
#include "core/version_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::core {

VersionStore::Replaced VersionStore::holdReplaced(const QString& notebookFile) const {
    Replaced replaced;
    if (m_limit == 0)
        return replaced;
    const int fd = ::open(QFile::encodeName(notebookFile).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return replaced;
    replaced.m_fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        replaced.drop();
        return replaced;
    }
    replaced.m_identity = {quint64(st.st_dev),
                           quint64(st.st_ino),
                           qint64(st.st_size),
                           qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                           qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                           {}};
    // Only a file of this user's is linked: a version of someone else's file would stay theirs. Another
    // file system, or a file system without links, gets a copy after the save instead.
    const QString dir = st.st_uid == ::geteuid() && st.st_size <= m_limit ? folder() : QString();
    if (dir.isEmpty())
        return replaced;
    const QString link = QDir(dir).filePath(
        QStringLiteral(".replaced-%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(link).constData(), AT_SYMLINK_FOLLOW) == 0)
        replaced.m_link = link;
    return replaced;
}

void VersionStore::Replaced::drop() {
    if (!m_link.isEmpty())
        ::unlink(QFile::encodeName(std::exchange(m_link, QString())).constData());
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

QByteArray VersionStore::Replaced::readAll() const {
    QByteArray bytes;
    if (m_fd < 0 || m_identity.size < 0 || m_identity.size > qint64(INT_MAX))
        return bytes;
    bytes.resize(qsizetype(m_identity.size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, size_t(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

bool VersionStore::Replaced::settle(const QString& path) {
    // The file is no longer the notebook once the save renamed over it: it may be made the user's alone.
    if (m_fd < 0 || m_link.isEmpty() || ::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
        return false;
    const QByteArray to = QFile::encodeName(path);
    if (::rename(QFile::encodeName(m_link).constData(), to.constData()) != 0)
        return false;
    m_link.clear();
    const int dir = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace zelvo::core
