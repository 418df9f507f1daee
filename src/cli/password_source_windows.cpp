// SPDX-License-Identifier: GPL-3.0-or-later
// The console's password prompt on Windows: the console itself (CONIN$, CONOUT$) with its echo off
// (SetConsoleMode), and a console control handler that turns the echo back on when Ctrl+C or a close ends
// the program at the prompt.
#include "cli/password_source.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace zelvo::cli {

namespace {

// The console input whose echo is off, for the control handler, which runs on a thread of its own.
HANDLE g_echoOff = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;

BOOL WINAPI RestoreEcho(DWORD) {
    if (g_echoOff != INVALID_HANDLE_VALUE)
        ::SetConsoleMode(g_echoOff, g_savedMode);
    return FALSE; // and then the default handling ends the program
}

void WriteConsoleText(HANDLE console, const QString& text) {
    const std::wstring wide = text.toStdWString();
    DWORD written = 0;
    ::WriteConsoleW(console, wide.data(), DWORD(wide.size()), &written, nullptr);
}

} // namespace

void PrepareStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::optional<QByteArray> PasswordSource::askTerminal(const QString& prompt) {
    const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD saved = 0;
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &saved)) {
        for (const HANDLE handle : {in, out})
            if (handle != INVALID_HANDLE_VALUE)
                ::CloseHandle(handle);
        return std::nullopt; // no console
    }
    g_savedMode = saved;
    g_echoOff = in;
    ::SetConsoleCtrlHandler(RestoreEcho, TRUE);
    ::SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    // Only now that echo is off: a password typed as soon as the prompt shows is not echoed.
    WriteConsoleText(out, prompt);
    std::wstring line;
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD n = 0;
        if (!::ReadConsoleW(in, &c, 1, &n, nullptr) || n == 0) {
            ended = line.empty();
            break;
        }
        if (c == L'\n')
            break;
        line += c;
    }
    WriteConsoleText(out, QStringLiteral("\r\n")); // the line end that the echo did not show
    ::SetConsoleMode(in, saved);
    g_echoOff = INVALID_HANDLE_VALUE;
    ::SetConsoleCtrlHandler(RestoreEcho, FALSE);
    ::CloseHandle(in);
    ::CloseHandle(out);
    if (ended)
        return std::nullopt;
    // The notebook's password is bytes: the console's characters as UTF-8, as on Linux.
    QByteArray password = WithoutLineEnd(QString::fromStdWString(line).toUtf8());
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return password;
}

} // namespace zelvo::cli
