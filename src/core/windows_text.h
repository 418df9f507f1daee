// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>
#include <utility>
#include <windows.h>

// Small helpers of the Windows system files.
namespace zelvo::core {

struct FileIdentity;

// The system's words for an error code of GetLastError(), without the line end.
QString WindowsErrorText(DWORD error);

// A path as the wide-character calls take it: absolute, with backslashes.
std::wstring WindowsPath(const QString& path);

// The identity of an open file (file_identity_windows.cpp); false when the system does not tell it.
bool IdentityOfHandle(HANDLE file, FileIdentity& identity);

// Owns a HANDLE of a file (INVALID_HANDLE_VALUE when none).
class WinHandle {
public:
    explicit WinHandle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    WinHandle(const WinHandle&) = delete;
    WinHandle& operator=(const WinHandle&) = delete;
    ~WinHandle() { close(); }
    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
    HANDLE release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle) {
        close();
        m_handle = handle;
    }
    bool close() {
        const bool ok = !*this || ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_handle;
};

} // namespace zelvo::core
