#include "core/atomic_file.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::core {

namespace {

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Owns a file descriptor and, until released, the temporary file's name (removed on failure).
class TempFile {
public:
    explicit TempFile(QByteArray name) : m_name(std::move(name)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_keep)
            ::unlink(m_name.constData());
    }
    bool open(mode_t mode) {
        m_fd = ::open(m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        return m_fd >= 0;
    }
    int descriptor() const { return m_fd; }
    int closeNow() {
        const int r = ::close(m_fd);
        m_fd = -1;
        return r;
    }
    void keep() { m_keep = true; }
    const QByteArray& name() const { return m_name; }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_keep = false;
};

QString tempPrefix(const QFileInfo& target) { return QStringLiteral(".") + target.fileName() + QStringLiteral(".tmp-"); }

// Removes the temporary files that saves of `target` left when their process was killed mid-way.
// A temporary file carries its writer's process id; one whose process still runs is another save
// in progress and stays.
void removeAbandonedTempFiles(const QFileInfo& target) {
    const QString prefix = tempPrefix(target);
    const QDir dir(target.absolutePath());
    const QStringList names = dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool ok = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(QFile::encodeName(dir.filePath(name)).constData());
    }
}

} // namespace

std::optional<FileError> WriteFileAtomically(const QString& path, const QByteArray& data) {
    const QFileInfo info(path);
    const auto fail = [&](int err) { return FileError{path, errnoText(err)}; };

    if (info.isDir())
        return FileError{path, QStringLiteral("It is a folder, not a file.")};
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir())
        return FileError{path, QStringLiteral("The folder %1 does not exist.").arg(QDir::toNativeSeparators(dir))};

    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st {};
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    if (::stat(target.constData(), &st) == 0) {
        mode = st.st_mode & 07777;
        // Replacing a read-only file by renaming would silently bypass its protection.
        if (::access(target.constData(), W_OK) != 0)
            return fail(errno);
    }

    TempFile temp(QFile::encodeName(dir + QLatin1Char('/') + tempPrefix(info) + QString::number(::getpid())));
    ::unlink(temp.name().constData()); // left over by a process that was killed while saving
    if (!temp.open(mode))
        return fail(errno);
    ::fchmod(temp.descriptor(), mode); // open() applies the umask; keep the old file's permissions

    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(temp.descriptor(), p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            return fail(ENOSPC);
        p += n;
        left -= n;
    }
    if (::fsync(temp.descriptor()) != 0)
        return fail(errno);
    if (temp.closeNow() != 0)
        return fail(errno);
    if (::rename(temp.name().constData(), target.constData()) != 0)
        return fail(errno);
    temp.keep();
    removeAbandonedTempFiles(info);

    // Make the rename itself durable.
    const int dirFd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

} // namespace zelvo::core
