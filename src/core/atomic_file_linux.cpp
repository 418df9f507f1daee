// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on Linux: POSIX calls, the access control lists of libacl, and /proc for the
// temporary files' owners.
#include "core/atomic_file.h"
#include "core/piece_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <acl/libacl.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zelvo::core {

namespace {

constexpr int kMaxLinkHops = 40; // as the kernel allows when it resolves a path

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
QString shown(const QByteArray& path) { return QDir::toNativeSeparators(QFile::decodeName(path)); }

// Owns a file descriptor.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    int closeNow() {
        const int r = ::close(m_fd);
        m_fd = -1;
        return r;
    }

private:
    int m_fd;
};

// A temporary file made by mkostemp; removed unless it was renamed into place.
class TempFile {
public:
    explicit TempFile(QByteArray stem)
        : m_name(std::move(stem) + QByteArray(kTempRandomLength, 'X')), m_fd(::mkostemp(m_name.data(), O_CLOEXEC)) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (m_made && !m_keep)
            ::unlink(m_name.constData());
    }
    bool made() const { return m_made; }
    int descriptor() const { return m_fd.get(); }
    int closeNow() { return m_fd.closeNow(); }
    void keep() { m_keep = true; }
    const QByteArray& name() const { return m_name; }

private:
    QByteArray m_name;
    Descriptor m_fd;
    bool m_made = bool(m_fd);
    bool m_keep = false;
};

QByteArray parentOf(const QByteArray& file) {
    const qsizetype slash = file.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : file.first(slash);
}

// Follows the symbolic links that `file` (an absolute name) is, up to the file they point to; a link
// whose target does not exist gives the reason, naming the target. A name that is no link, or does
// not exist, is left as it is.
std::optional<QString> followLinks(QByteArray& file) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(file.constData(), &st) != 0) {
            if (hops > 0 && (errno == ENOENT || errno == ENOTDIR))
                return QStringLiteral("It is a symbolic link to %1, which does not exist.").arg(shown(file));
            return std::nullopt;
        }
        if (!S_ISLNK(st.st_mode))
            return std::nullopt;
        if (hops == kMaxLinkHops)
            return errnoText(ELOOP);
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(file.constData(), target.data(), static_cast<size_t>(target.size()));
        if (n < 0 || n == target.size())
            return errnoText(n < 0 ? errno : ENAMETOOLONG);
        target.truncate(n);
        file = target.startsWith('/') ? target : parentOf(file) + '/' + target;
    }
}

QByteArray absoluteName(const QString& path) { return QFile::encodeName(QFileInfo(path).absoluteFilePath()); }

// Why a file of this kind is not read or replaced, or nothing for a regular file.
std::optional<QString> notRegular(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("It is a folder, not a file.");
    const QString kind = S_ISFIFO(st.st_mode)   ? QStringLiteral("a named pipe")
                         : S_ISCHR(st.st_mode)  ? QStringLiteral("a character device")
                         : S_ISBLK(st.st_mode)  ? QStringLiteral("a block device")
                         : S_ISSOCK(st.st_mode) ? QStringLiteral("a socket")
                                                : QStringLiteral("a special file");
    return QStringLiteral("It is %1, not a regular file.").arg(kind);
}

// Reads a small text file of the kernel's; empty when it cannot be read.
QByteArray readProcFile(const char* name) {
    const Descriptor fd(::open(name, O_RDONLY | O_CLOEXEC));
    QByteArray text(512, '\0');
    const ssize_t n = fd ? ::read(fd.get(), text.data(), static_cast<size_t>(text.size())) : -1;
    text.truncate(std::max<ssize_t>(n, 0));
    return text;
}

// A process's start time in clock ticks after boot (field 22 of /proc/PID/stat), or nothing.
std::optional<quint64> startTimeOf(const QByteArray& statFile) {
    const QByteArray stat = readProcFile(statFile.constData());
    const qsizetype close = stat.lastIndexOf(')'); // the command name before it may hold anything
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.sliced(close + 1).simplified().split(' ');
    constexpr int kStartTimeAfterName = 22 - 3;
    bool ok = false;
    const quint64 value = fields.size() > kStartTimeAfterName ? fields[kStartTimeAfterName].toULongLong(&ok) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

// Whether /proc numbers processes as this process's namespace does (it may be a parent's mount).
bool procIsOurs() {
    QByteArray self(32, '\0');
    const ssize_t n = ::readlink("/proc/self", self.data(), static_cast<size_t>(self.size()));
    return n > 0 && self.first(n) == QByteArray::number(::getpid());
}

// Copies the access control list of `file` to the open file `fd`; false when it cannot be copied.
// A list that only repeats the permission bits is copied too: it clears any entries `fd` took from
// its folder's default list.
bool copyAccessList(const QByteArray& file, int fd) {
    const acl_t acl = ::acl_get_file(file.constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return errno == ENOTSUP; // the file system has no lists: there is nothing to keep
    const int result = ::acl_set_fd(fd, acl);
    const int err = errno;
    ::acl_free(acl);
    return result == 0 || (err == ENOTSUP && ::acl_extended_file(file.constData()) == 0);
}

// Removes the temporary files of `name` in `dir` whose writers are proven gone.
void removeAbandonedTempFiles(const QByteArray& dir, const QByteArray& name) {
    DIR* const listing = ::opendir(dir.constData());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArrayView entryName(entry->d_name);
        const std::optional<TempFileOwner> owner = TempFileOwnerOf(name, entryName);
        struct stat st {};
        if (!owner || ::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || !ProvenAbandoned(*owner))
            continue;
        ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

bool writeAll(int fd, QByteArrayView data, int& err) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

TempFileOwner ThisProcessTempOwner() {
    TempFileOwner me;
    me.boot = readProcFile("/proc/sys/kernel/random/boot_id").trimmed().replace('-', "").left(12);
    struct stat ns {};
    if (::stat("/proc/self/ns/pid", &ns) == 0)
        me.pidNamespace = ns.st_ino;
    me.pid = static_cast<quint64>(::getpid());
    if (procIsOurs())
        me.startTime = startTimeOf("/proc/self/stat").value_or(0);
    return me;
}

bool ProvenAbandoned(const TempFileOwner& owner) {
    const TempFileOwner me = ThisProcessTempOwner();
    if (me.boot.size() != 12 || owner.boot != me.boot || me.pidNamespace == 0 ||
        owner.pidNamespace != me.pidNamespace || owner.pid > quint64(INT_MAX))
        return false;
    const pid_t pid = static_cast<pid_t>(owner.pid);
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    // A process of that number runs; it is another one if it started at another time.
    if (owner.startTime == 0 || me.startTime == 0)
        return false;
    const std::optional<quint64> started = startTimeOf("/proc/" + QByteArray::number(pid) + "/stat");
    return started && *started != owner.startTime;
}

namespace {

struct Opened {
    ReadStatus status = ReadStatus::Ok;
    QString reason;
    int fd = -1;
    qint64 size = 0;
};

// Opens a file for FileReader: a regular file of at most `maxBytes` bytes, without blocking on a pipe.
Opened openForReading(const QString& path, qint64 maxBytes) {
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a named pipe waits for a writer.
    Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const auto refuse = [](ReadStatus status, const QString& reason) { return Opened{status, reason}; };
    if (!fd) {
        const int err = errno;
        if (err != ENOENT && err != ENOTDIR)
            return refuse(ReadStatus::CannotOpen, errnoText(err));
        QByteArray file = absoluteName(path);
        if (const auto dangling = followLinks(file))
            return refuse(ReadStatus::CannotOpen, *dangling);
        return refuse(ReadStatus::Missing, QString());
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return refuse(ReadStatus::CannotOpen, errnoText(errno));
    if (const auto why = notRegular(st))
        return refuse(ReadStatus::CannotOpen, *why);
    if (st.st_size > maxBytes)
        return refuse(ReadStatus::CannotOpen, TooLargeText(st.st_size, maxBytes));
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return Opened{ReadStatus::Ok, QString(), fd.release(), st.st_size};
}

} // namespace

FileReader::FileReader(const QString& path, qint64 maxBytes) : m_maxBytes(maxBytes) {
    Opened opened = openForReading(path, maxBytes);
    m_status = opened.status;
    m_reason = std::move(opened.reason);
    m_fd = opened.fd;
    m_size = opened.size;
}

FileReader::~FileReader() {
    if (m_fd >= 0)
        ::close(int(m_fd));
}

void FileReader::fail(ReadStatus status, const QString& reason) {
    m_status = status;
    m_reason = reason;
}

qsizetype FileReader::read(char* into, qsizetype count) {
    if (m_status != ReadStatus::Ok)
        return -1;
    // One byte past the limit is asked for, to tell a file that grew past it.
    count = static_cast<qsizetype>(std::min<qint64>(count, m_maxBytes + 1 - m_read));
    for (;;) {
        const ssize_t n = count > 0 ? ::read(int(m_fd), into, static_cast<size_t>(count)) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(ReadStatus::Incomplete, errnoText(errno));
            return -1;
        }
        m_read += n;
        if (m_read > m_maxBytes) {
            fail(ReadStatus::Incomplete, TooLargeText(m_read, m_maxBytes));
            return n - 1; // the bytes up to the limit
        }
        return n;
    }
}

qsizetype FileReader::readAt(qint64 offset, char* into, qsizetype count) const {
    if (m_status != ReadStatus::Ok)
        return -1;
    qsizetype filled = 0;
    while (filled < count) {
        const ssize_t n = ::pread(int(m_fd), into + filled, static_cast<size_t>(count - filled), offset + filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

bool FileReader::rewind() {
    if (m_status != ReadStatus::Ok)
        return false;
    if (::lseek(int(m_fd), 0, SEEK_SET) != 0) {
        fail(ReadStatus::Incomplete, errnoText(errno));
        return false;
    }
    m_read = 0;
    return true;
}

std::optional<QString> SaveNeedsConfirmation(const QString& path) {
    QByteArray file = absoluteName(path);
    struct stat st {};
    if (followLinks(file) || ::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2)
        return std::nullopt;
    return QStringLiteral("%1 has %2 hard links: a save puts a new file under this name only, and the other names "
                          "keep the old contents.")
        .arg(QDir::toNativeSeparators(path))
        .arg(st.st_nlink);
}

std::optional<FileError> WriteFileAtomically(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                             const std::function<QString()>& refusal,
                                             const std::function<void(QByteArrayView)>& observe) {
    const auto fail = [&](const QString& reason) { return FileError{path, reason}; };
    const auto failErrno = [&](int err) { return fail(errnoText(err)); };

    QByteArray file = absoluteName(path);
    if (const auto dangling = followLinks(file))
        return fail(*dangling);
    const QByteArray dir = parentOf(file);
    const QByteArray name = file.sliced(dir.size() == 1 ? 1 : dir.size() + 1);

    struct stat old {};
    const bool exists = ::lstat(file.constData(), &old) == 0;
    if (exists) {
        if (const auto why = notRegular(old))
            return fail(*why);
        // Replacing a read-only file by renaming would silently bypass its protection.
        if (::access(file.constData(), W_OK) != 0)
            return failErrno(errno);
    } else {
        struct stat parent {};
        if (::stat(dir.constData(), &parent) != 0 || !S_ISDIR(parent.st_mode))
            return fail(QStringLiteral("The folder %1 does not exist.").arg(shown(dir)));
    }

    TempFile temp(dir + '/' + TempFileStem(name, ThisProcessTempOwner()));
    if (!temp.made())
        return failErrno(errno);
    const int fd = temp.descriptor();

    // The new file gets the old one's owner (where allowed) and group, or is the user's alone.
    mode_t mode = exists ? old.st_mode & 07777 : S_IRUSR | S_IWUSR;
    bool ownerOnly = false;
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return failErrno(errno);
    if (exists && (made.st_uid != old.st_uid || made.st_gid != old.st_gid))
        ownerOnly = ::fchown(fd, old.st_uid, old.st_gid) != 0 && ::fchown(fd, uid_t(-1), old.st_gid) != 0;
    if (ownerOnly)
        mode &= S_IRWXU;
    if (::fchmod(fd, mode) != 0) // mkostemp and the umask chose another mode
        return failErrno(errno);
    if (exists && !ownerOnly && !copyAccessList(file, fd) && ::fchmod(fd, mode & S_IRWXU) != 0)
        return failErrno(errno);

    off64_t offset = 0; // where the next piece goes (the writer thread's own)
    PieceWriter writer(
        [fd, &offset](QByteArrayView piece) {
            int err = 0;
            if (!writeAll(fd, piece, err))
                return err;
            // The disk starts on the piece now rather than at the fsync: the fsync that ends the save then
            // waits for little more than the last piece.
            ::sync_file_range(fd, offset, piece.size(), SYNC_FILE_RANGE_WRITE);
            offset += piece.size();
            return 0;
        },
        observe);
    const bool produced = produce([&](QByteArrayView piece) { return writer.write(piece); });
    if (const int err = writer.finishWrites())
        return failErrno(err);
    if (!produced)
        return fail(refusal ? refusal() : errnoText(EIO));
    if (::fsync(fd) != 0)
        return failErrno(errno);
    if (temp.closeNow() != 0)
        return failErrno(errno);
    if (::rename(temp.name().constData(), file.constData()) != 0)
        return failErrno(errno);
    temp.keep();
    removeAbandonedTempFiles(dir, name);

    // Make the rename itself durable.
    const Descriptor dirFd(::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        ::fsync(dirFd.get());
    writer.finish();
    return std::nullopt;
}

} // namespace zelvo::core
