// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer on Windows: a temporary file made with CREATE_NEW beside the target, flushed, then put in
// place by ReplaceFileW (which keeps the old file's access list and attributes) or, for a new file, by
// MoveFileExW; the C runtime's rename is never used. Temporary files' owners are told by the machine's id,
// a process id and that process's creation time.
#include "core/atomic_file.h"
#include "core/piece_writer.h"
#include "core/windows_text.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace zelvo::core {

namespace {

constexpr int kMaxTempAttempts = 100;

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

QString notRegularText(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? QStringLiteral("It is a folder, not a file.")
                                                        : QStringLiteral("It is a device, not a regular file.");
}

// Words for an error of the replace that the user can act on.
QString replaceErrorText(DWORD err) {
    switch (err) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_USER_MAPPED_FILE:
        return QStringLiteral("Another program has the file open and keeps it from being replaced. Close the file "
                              "there, then save again.");
    default:
        return WindowsErrorText(err);
    }
}

// The 12 hex digits of the machine's id (MachineGuid), which tell this machine's temporary files from those
// that a sync tool brought from another; empty when the system does not say.
QByteArray machineId() {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY,
                        &key) != ERROR_SUCCESS)
        return {};
    wchar_t guid[64] = {};
    DWORD size = sizeof guid - sizeof(wchar_t); // room for the end that the value may lack
    DWORD type = 0;
    const LSTATUS read = ::RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(guid), &size);
    ::RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return {};
    QByteArray digits = QString::fromWCharArray(guid).toLatin1().toLower();
    digits.replace('-', "");
    return digits.size() >= 12 ? digits.left(12) : QByteArray();
}

quint64 fileTimeValue(const FILETIME& time) { return (quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// A process's creation time as a 64-bit count, or 0 when it cannot be told.
quint64 creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    return ::GetProcessTimes(process, &created, &exited, &kernel, &user) ? fileTimeValue(created) : 0;
}

// A temporary file made with CREATE_NEW and a random name; removed unless it was put into place.
class TempFile {
public:
    TempFile(const QString& dir, const QByteArray& stem) {
        static constexpr char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
            QByteArray name = stem;
            for (qsizetype i = 0; i < kTempRandomLength; ++i)
                name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
            m_path = QDir(dir).filePath(QString::fromUtf8(name));
            m_handle.reset(::CreateFileW(WindowsPath(m_path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
            m_error = m_handle ? 0 : ::GetLastError();
            if (m_error != ERROR_FILE_EXISTS && m_error != ERROR_ALREADY_EXISTS)
                break;
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        m_handle.close();
        if (m_error == 0 && !m_keep)
            ::DeleteFileW(WindowsPath(m_path).c_str());
    }
    DWORD error() const { return m_error; }
    HANDLE handle() const { return m_handle.get(); }
    bool closeNow() { return m_handle.close(); }
    void keep() { m_keep = true; }
    const QString& path() const { return m_path; }

private:
    QString m_path;
    WinHandle m_handle;
    DWORD m_error = ERROR_FILE_EXISTS;
    bool m_keep = false;
};

// Removes the temporary files of `name` in `dir` whose writers are proven gone.
void removeAbandonedTempFiles(const QString& dir, const QString& name) {
    const QByteArray fileName = name.toUtf8();
    const QString pattern = QDir(dir).filePath(QStringLiteral(".*"));
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        ::FindFirstFileExW(WindowsPath(pattern).c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const QString entryName = QString::fromWCharArray(entry.cFileName);
        const std::optional<TempFileOwner> owner = TempFileOwnerOf(fileName, entryName.toUtf8());
        if (owner && (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            ProvenAbandoned(*owner))
            ::DeleteFileW(WindowsPath(QDir(dir).filePath(entryName)).c_str());
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
}

// The file a symbolic link leads to (the name itself when it is none); a dangling link gives the reason.
std::optional<QString> followLink(QString& file) {
    const QFileInfo info(file);
    if (!info.isSymLink())
        return std::nullopt;
    file = info.symLinkTarget();
    if (!QFileInfo::exists(file))
        return QStringLiteral("It is a symbolic link to %1, which does not exist.").arg(shown(file));
    return std::nullopt;
}

bool writeAll(HANDLE file, QByteArrayView data, DWORD& err) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 30));
        DWORD n = 0;
        if (!::WriteFile(file, p, chunk, &n, nullptr) || n == 0) {
            err = n == 0 && ::GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : ::GetLastError();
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
    me.boot = machineId();
    me.pidNamespace = 1; // Windows numbers all of a machine's processes alike
    me.pid = ::GetCurrentProcessId();
    me.startTime = creationTimeOf(::GetCurrentProcess());
    return me;
}

bool ProvenAbandoned(const TempFileOwner& owner) {
    const TempFileOwner me = ThisProcessTempOwner();
    if (me.boot.size() != 12 || owner.boot != me.boot || owner.pidNamespace != me.pidNamespace ||
        owner.pid > quint64(MAXDWORD))
        return false;
    const WinHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(owner.pid)));
    if (!process)
        return ::GetLastError() == ERROR_INVALID_PARAMETER; // no such process (another user's is ACCESS_DENIED)
    DWORD code = 0;
    if (::GetExitCodeProcess(process.get(), &code) && code != STILL_ACTIVE)
        return true;
    // A process of that number runs; it is another one if it started at another time.
    const quint64 started = creationTimeOf(process.get());
    return owner.startTime != 0 && started != 0 && started != owner.startTime;
}

FileReader::FileReader(const QString& path, qint64 maxBytes) : m_maxBytes(maxBytes) {
    const std::wstring name = WindowsPath(path);
    // Shared for everything: reading never keeps another program from the file.
    WinHandle file(::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        const DWORD err = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            fail(ReadStatus::CannotOpen, notRegularText(attributes));
        else if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            fail(ReadStatus::Missing, QString());
        else
            fail(ReadStatus::CannotOpen, WindowsErrorText(err));
        return;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        fail(ReadStatus::CannotOpen, notRegularText(0));
        return;
    }
    if (!::GetFileSizeEx(file.get(), &size)) {
        fail(ReadStatus::CannotOpen, WindowsErrorText(::GetLastError()));
        return;
    }
    if (size.QuadPart > maxBytes) {
        fail(ReadStatus::CannotOpen, TooLargeText(size.QuadPart, maxBytes));
        return;
    }
    m_size = size.QuadPart;
    m_fd = reinterpret_cast<qintptr>(file.release());
}

FileReader::~FileReader() {
    if (m_fd != -1)
        ::CloseHandle(reinterpret_cast<HANDLE>(m_fd));
}

void FileReader::fail(ReadStatus status, const QString& reason) {
    m_status = status;
    m_reason = reason;
}

namespace {

// Reads at `offset` without moving a shared file position, so that several threads may read at once.
qsizetype readAtOffset(HANDLE file, qint64 offset, char* into, qsizetype count, DWORD& err) {
    OVERLAPPED at{};
    at.Offset = DWORD(quint64(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(quint64(offset) >> 32);
    DWORD n = 0;
    if (::ReadFile(file, into, DWORD(std::min<qsizetype>(count, 1 << 30)), &n, &at))
        return qsizetype(n);
    err = ::GetLastError();
    return err == ERROR_HANDLE_EOF ? 0 : -1;
}

} // namespace

qsizetype FileReader::read(char* into, qsizetype count) {
    if (m_status != ReadStatus::Ok)
        return -1;
    // One byte past the limit is asked for, to tell a file that grew past it.
    count = static_cast<qsizetype>(std::min<qint64>(count, m_maxBytes + 1 - m_read));
    DWORD err = 0;
    const qsizetype n = count > 0 ? readAtOffset(reinterpret_cast<HANDLE>(m_fd), m_read, into, count, err) : 0;
    if (n < 0) {
        fail(ReadStatus::Incomplete, WindowsErrorText(err));
        return -1;
    }
    m_read += n;
    if (m_read > m_maxBytes) {
        fail(ReadStatus::Incomplete, TooLargeText(m_read, m_maxBytes));
        return n - 1; // the bytes up to the limit
    }
    return n;
}

qsizetype FileReader::readAt(qint64 offset, char* into, qsizetype count) const {
    if (m_status != ReadStatus::Ok)
        return -1;
    qsizetype filled = 0;
    while (filled < count) {
        DWORD err = 0;
        const qsizetype n =
            readAtOffset(reinterpret_cast<HANDLE>(m_fd), offset + filled, into + filled, count - filled, err);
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
    m_read = 0; // every read names its own offset
    return true;
}

std::optional<QString> SaveNeedsConfirmation(const QString& path) {
    QString file = QFileInfo(path).absoluteFilePath();
    if (followLink(file))
        return std::nullopt;
    const WinHandle handle(::CreateFileW(WindowsPath(file).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &info) || info.nNumberOfLinks < 2)
        return std::nullopt;
    return QStringLiteral("%1 has %2 hard links: a save puts a new file under this name only, and the other names "
                          "keep the old contents.")
        .arg(shown(path))
        .arg(info.nNumberOfLinks);
}

std::optional<FileError> WriteFileAtomically(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                             const std::function<QString()>& refusal,
                                             const std::function<void(QByteArrayView)>& observe) {
    const auto fail = [&](const QString& reason) { return FileError{path, reason}; };

    QString file = QFileInfo(path).absoluteFilePath();
    if (const auto dangling = followLink(file))
        return fail(*dangling);
    const QFileInfo target(file);
    const QString dir = target.absolutePath();
    const QString name = target.fileName();

    const DWORD attributes = ::GetFileAttributesW(WindowsPath(file).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return fail(notRegularText(attributes));
        // Replacing a read-only file would silently bypass its protection.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return fail(QStringLiteral("The file is read-only. Clear its read-only attribute to save it."));
        // The replace needs to remove the old file: a program that holds it open without sharing that
        // is told before anything is written.
        const WinHandle held(::CreateFileW(WindowsPath(file).c_str(), DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!held)
            return fail(replaceErrorText(::GetLastError()));
    } else {
        const DWORD parent = ::GetFileAttributesW(WindowsPath(dir).c_str());
        if (parent == INVALID_FILE_ATTRIBUTES || (parent & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return fail(QStringLiteral("The folder %1 does not exist.").arg(shown(dir)));
    }

    TempFile temp(dir, TempFileStem(name.toUtf8(), ThisProcessTempOwner()));
    if (temp.error() != 0)
        return fail(WindowsErrorText(temp.error()));

    const HANDLE handle = temp.handle();
    PieceWriter writer(
        [handle](QByteArrayView piece) {
            DWORD err = 0;
            return writeAll(handle, piece, err) ? 0 : int(err);
        },
        observe);
    const bool produced = produce([&](QByteArrayView piece) { return writer.write(piece); });
    if (const int err = writer.finishWrites())
        return fail(WindowsErrorText(DWORD(err)));
    if (!produced)
        return fail(refusal ? refusal() : WindowsErrorText(ERROR_WRITE_FAULT));
    if (!::FlushFileBuffers(handle))
        return fail(WindowsErrorText(::GetLastError()));
    if (!temp.closeNow())
        return fail(WindowsErrorText(::GetLastError()));

    const std::wstring from = WindowsPath(temp.path());
    const std::wstring to = WindowsPath(file);
    const bool replaced =
        exists ? ::ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
               : ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced)
        return fail(replaceErrorText(::GetLastError()));
    temp.keep();
    removeAbandonedTempFiles(dir, name);
    writer.finish();
    return std::nullopt;
}

} // namespace zelvo::core
