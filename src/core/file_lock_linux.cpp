// SPDX-License-Identifier: GPL-3.0-or-later
// The advisory lock with flock(2), which the system lets go when the process ends in any way.
#include "core/file_lock.h"
#include "core/file_lock_owner.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::core {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool sameFile(int fd, const QByteArray& path) {
    struct stat byFd {};
    struct stat byName {};
    return ::fstat(fd, &byFd) == 0 && ::stat(path.constData(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

bool isWritable(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

} // namespace

FileLock FileLock::take(const QString& lockPath, const QString& program, int waitMs) {
    FileLock lock;
    lock.m_path = lockPath;
    const QByteArray name = QFile::encodeName(lockPath);
    const QDeadlineTimer deadline(waitMs);
    const auto unavailable = [&](const QString& reason) {
        lock.m_state = State::Unavailable;
        lock.m_reason = reason;
        return std::move(lock);
    };
    if (lockPath.isEmpty())
        return unavailable(QStringLiteral("There is no folder of this user's own (mode 0700) for it."));
    for (;;) {
        // No link followed, no FIFO waited for: the lock file's folder may be shared with others.
        int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            return unavailable(errnoText(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return unavailable(QStringLiteral("It is not a regular file."));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (!sameFile(fd, name)) { // its holder removed it as we opened it: take the name anew
                ::close(fd);
                continue;
            }
            // Only for the message of whoever finds it taken: the lock holds without it (a full disk).
            if (isWritable(fd)) {
                const QByteArray text = LockOwnerText(qint64(::getpid()), program);
                if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
                    const auto written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
            }
            lock.m_state = State::Held;
            lock.m_handle = fd;
            return lock;
        }
        const int err = errno;
        if (err != EWOULDBLOCK) {
            ::close(fd);
            return unavailable(errnoText(err));
        }
        char text[kMaxLockOwnerText];
        ssize_t n = ::pread(fd, text, sizeof text, 0);
        if (n == 0) { // the holder writes its name just after it took the lock: a moment later it is there
            QThread::msleep(kLockRetryMs);
            n = ::pread(fd, text, sizeof text, 0);
        }
        ::close(fd);
        ParseLockOwner(QByteArray(text, n > 0 ? qsizetype(n) : 0), lock.m_owner, lock.m_ownerProgram, lock.m_ownerPid);
        if (deadline.hasExpired()) {
            lock.m_state = State::Busy;
            return lock;
        }
        QThread::msleep(kLockRetryMs);
    }
}

void FileLock::release() {
    if (m_handle >= 0) {
        const int fd = int(m_handle);
        const QByteArray name = QFile::encodeName(m_path);
        // Removed while still held, so that nobody takes the name in between; takers check the name.
        if (isWritable(fd) && sameFile(fd, name))
            ::unlink(name.constData());
        ::close(fd);
        m_handle = -1;
    }
    if (m_state == State::Held)
        m_state = State::Unlocked;
}

void RemoveUnheldLockFile(const QString& path, const std::function<bool(QByteArrayView text)>& isOurs) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st {};
    char text[kMaxLockOwnerText];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size < kMaxLockOwnerText &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        if (n > 0 && isOurs(QByteArrayView(text, qsizetype(n))) && sameFile(fd, name))
            ::unlink(name.constData());
    }
    ::close(fd);
}

} // namespace zelvo::core
