// SPDX-License-Identifier: GPL-3.0-or-later
// No crash dump of a process that holds a password: no error box or report of a crash (which would
// carry the process's memory away), and the process excluded from Windows Error Reporting.
#include "core/secure_memory.h"

#include <windows.h>

namespace zelvo::core {

namespace {

constexpr UINT kQuietErrors = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;

// WerAddExcludedApplication lives in wer.dll, which not every Windows (nor Wine) has: looked up, not linked.
bool excludeFromErrorReporting() {
    using Exclude = HRESULT(WINAPI*)(PCWSTR, BOOL);
    const HMODULE wer = ::LoadLibraryW(L"wer.dll");
    if (!wer)
        return false;
    const auto exclude =
        reinterpret_cast<Exclude>(reinterpret_cast<void*>(::GetProcAddress(wer, "WerAddExcludedApplication")));
    wchar_t program[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    return exclude && length > 0 && length < MAX_PATH && SUCCEEDED(exclude(program, FALSE));
}

} // namespace

bool KeepMemoryPrivate() {
    ::SetErrorMode(::GetErrorMode() | kQuietErrors);
    excludeFromErrorReporting(); // best effort: the error mode already keeps the dump from being made
    return MemoryIsPrivate();
}

bool MemoryIsPrivate() { return (::GetErrorMode() & kQuietErrors) == kQuietErrors; }

} // namespace zelvo::core
