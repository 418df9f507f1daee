// SPDX-License-Identifier: GPL-3.0-or-later
// The advisory lock with LockFileEx, which the system lets go when the process ends in any way. The lock
// covers a byte far past the holder's text, so that whoever finds it taken can still read who holds it
// (Windows blocks reads of locked bytes). An open file cannot be removed while others have it open: the
// holder lets go, closes and then removes the file, which fails harmlessly while a taker has it open.
#include "core/file_lock.h"
#include "core/file_lock_owner.h"
#include "core/windows_text.h"

#include <QDeadlineTimer>
#include <QThread>

namespace zelvo::core {

namespace {

constexpr DWORD kLockOffsetHigh = 0x40000000; // a byte at 2^62: past any text, inside the range Windows locks

bool lockByte(HANDLE file, OVERLAPPED& at) {
    at = OVERLAPPED{};
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

QByteArray readOwner(HANDLE file) {
    char text[kMaxLockOwnerText];
    OVERLAPPED at{};
    DWORD n = 0;
    if (!::ReadFile(file, text, sizeof text, &n, &at))
        n = 0;
    return QByteArray(text, qsizetype(n));
}

void writeOwner(HANDLE file, const QString& program) {
    const QByteArray text = LockOwnerText(qint64(::GetCurrentProcessId()), program);
    OVERLAPPED at{};
    DWORD n = 0;
    // Only for the message of whoever finds it taken: the lock holds without it (a full disk).
    if (::WriteFile(file, text.constData(), DWORD(text.size()), &n, &at)) {
        LARGE_INTEGER end{};
        end.QuadPart = text.size();
        if (::SetFilePointerEx(file, end, nullptr, FILE_BEGIN))
            ::SetEndOfFile(file);
    }
}

} // namespace

FileLock FileLock::take(const QString& lockPath, const QString& program, int waitMs) {
    FileLock lock;
    lock.m_path = lockPath;
    const std::wstring name = WindowsPath(lockPath);
    const QDeadlineTimer deadline(waitMs);
    const auto unavailable = [&](const QString& reason) {
        lock.m_state = State::Unavailable;
        lock.m_reason = reason;
        return std::move(lock);
    };
    if (lockPath.isEmpty())
        return unavailable(QStringLiteral("There is no folder of this user's own for it."));
    for (;;) {
        // Not shared for deletion, so that the holder's removal cannot pull the file away from a taker.
        constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
        bool writable = true;
        WinHandle file(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file && ::GetLastError() == ERROR_ACCESS_DENIED) {
            writable = false;
            file.reset(::CreateFileW(name.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        }
        if (!file) {
            const DWORD err = ::GetLastError();
            // The holder's removal in flight ("delete pending"): the name is free again in a moment.
            if (err == ERROR_ACCESS_DENIED && !deadline.hasExpired()) {
                QThread::msleep(kLockRetryMs);
                continue;
            }
            return unavailable(WindowsErrorText(err));
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.get(), &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            ::GetFileType(file.get()) != FILE_TYPE_DISK)
            return unavailable(QStringLiteral("It is not a regular file."));
        OVERLAPPED at{};
        if (lockByte(file.get(), at)) {
            if (writable)
                writeOwner(file.get(), program);
            lock.m_state = State::Held;
            lock.m_handle = reinterpret_cast<qintptr>(file.release());
            return lock;
        }
        const DWORD err = ::GetLastError();
        if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING)
            return unavailable(WindowsErrorText(err));
        ParseLockOwner(readOwner(file.get()), lock.m_owner, lock.m_ownerProgram, lock.m_ownerPid);
        file.close();
        if (deadline.hasExpired()) {
            lock.m_state = State::Busy;
            return lock;
        }
        QThread::msleep(kLockRetryMs);
    }
}

void FileLock::release() {
    if (m_handle != -1) {
        const HANDLE file = reinterpret_cast<HANDLE>(m_handle);
        OVERLAPPED at{};
        at.OffsetHigh = kLockOffsetHigh;
        ::UnlockFileEx(file, 0, 1, 0, &at);
        ::CloseHandle(file);
        m_handle = -1;
        // After closing: fails while another process has it open, and then that one holds or takes it.
        ::DeleteFileW(WindowsPath(m_path).c_str());
    }
    if (m_state == State::Held)
        m_state = State::Unlocked;
}

void RemoveUnheldLockFile(const QString& path, const std::function<bool(QByteArrayView text)>& isOurs) {
    // Opened for deletion and shared with nobody: fails while any program has it open.
    WinHandle file(::CreateFileW(WindowsPath(path).c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart >= kMaxLockOwnerText ||
        !isOurs(readOwner(file.get())))
        return;
    FILE_DISPOSITION_INFO remove{TRUE};
    ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove);
}

} // namespace zelvo::core
