#include "core/file_lock.h"

#include "core/conflict_copies.h"
#include "core/private_data.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zelvo::core {

namespace {

constexpr int kRetryMs = 20;
constexpr qsizetype kMaxOwnerText = 200;

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// "1234 zelvo" as the holder wrote it; the name is cut to printable ASCII, since the file is another
// program's words.
void parseOwner(const QByteArray& text, QString& owner, QString& program, qint64& pid) {
    const QByteArray line = text.left(text.indexOf('\n')).trimmed();
    const qsizetype space = line.indexOf(' ');
    bool ok = false;
    pid = line.left(space < 0 ? line.size() : space).toLongLong(&ok);
    program.clear();
    if (!ok || pid <= 0) {
        pid = 0;
        owner = QStringLiteral("another program");
        return;
    }
    QByteArray name = space < 0 ? QByteArray() : line.mid(space + 1, 40);
    for (char& c : name)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    program = QString::fromLatin1(name);
    owner =
        QStringLiteral("%1 (process %2)").arg(program.isEmpty() ? QStringLiteral("another program") : program).arg(pid);
}

bool sameFile(int fd, const QByteArray& path) {
    struct stat byFd {};
    struct stat byName {};
    return ::fstat(fd, &byFd) == 0 && ::stat(path.constData(), &byName) == 0 && byFd.st_dev == byName.st_dev &&
           byFd.st_ino == byName.st_ino;
}

bool isWritable(int fd) { return (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR; }

} // namespace

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept { *this = std::move(other); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, State::Unlocked);
        m_path = std::move(other.m_path);
        m_owner = std::move(other.m_owner);
        m_ownerPid = other.m_ownerPid;
        m_ownerProgram = std::move(other.m_ownerProgram);
        m_reason = std::move(other.m_reason);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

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
                const QByteArray text = QByteArray::number(qint64(::getpid())) + ' ' + program.toUtf8() + '\n';
                if (::ftruncate(fd, 0) == 0) [[maybe_unused]]
                    const auto written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
            }
            lock.m_state = State::Held;
            lock.m_fd = fd;
            return lock;
        }
        const int err = errno;
        if (err != EWOULDBLOCK) {
            ::close(fd);
            return unavailable(errnoText(err));
        }
        char text[kMaxOwnerText];
        const ssize_t n = ::pread(fd, text, sizeof text, 0);
        ::close(fd);
        parseOwner(QByteArray(text, n > 0 ? qsizetype(n) : 0), lock.m_owner, lock.m_ownerProgram, lock.m_ownerPid);
        if (deadline.hasExpired()) {
            lock.m_state = State::Busy;
            return lock;
        }
        QThread::msleep(kRetryMs);
    }
}

void FileLock::release() {
    if (m_fd >= 0) {
        const QByteArray name = QFile::encodeName(m_path);
        // Removed while still held, so that nobody takes the name in between; takers check the name.
        if (isWritable(m_fd) && sameFile(m_fd, name))
            ::unlink(name.constData());
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_state == State::Held)
        m_state = State::Unlocked;
}

QString NotebookLockPath(const QString& notebookPath) {
    const QString runtime = UserRuntimeDir();
    if (runtime.isEmpty())
        return {};
    return QDir(runtime).filePath(QStringLiteral("notebook-") + NotebookKey(notebookPath) + QStringLiteral(".lock"));
}

void RemoveOldLockFiles(const QString& notebookPath) {
    const QFileInfo info(notebookPath);
    const QString canonical = info.canonicalFilePath();
    const QFileInfo file(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    const QDir folder = file.absoluteDir();
    const QString lockName = QStringLiteral(".") + file.fileName() + QStringLiteral(".lock");
    static const QRegularExpression ours(QStringLiteral("^[1-9][0-9]{0,9} zelvo(-cli)?\n?$"));
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry != lockName && !ParseConflictCopyName(lockName, entry))
            continue;
        const QByteArray name = QFile::encodeName(folder.filePath(entry));
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        char text[kMaxOwnerText];
        // Only a file of this user's that no live program holds, and whose words are Zelvo's own.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size < kMaxOwnerText &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const ssize_t n = ::pread(fd, text, sizeof text, 0);
            if (n > 0 && ours.match(QString::fromLatin1(text, qsizetype(n))).hasMatch() && sameFile(fd, name))
                ::unlink(name.constData());
        }
        ::close(fd);
    }
}

FileLock LockNotebook(const QString& notebookPath, const QString& program, int waitMs) {
    FileLock lock = FileLock::take(NotebookLockPath(notebookPath), program, waitMs);
    if (lock.held())
        RemoveOldLockFiles(notebookPath);
    return lock;
}

} // namespace zelvo::core
