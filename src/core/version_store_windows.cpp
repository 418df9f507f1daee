// SPDX-License-Identifier: GPL-3.0-or-later
// How a file that a save replaces is held for the versions on Windows: a handle that shares deletion
// keeps the old file readable across ReplaceFileW, and its bytes are copied into the store after the save
// (no hard link is made: a link by name could catch another file than the one held).
#include "core/version_store.h"
#include "core/windows_text.h"

#include <climits>

namespace zelvo::core {

VersionStore::Replaced VersionStore::holdReplaced(const QString& notebookFile) const {
    Replaced replaced;
    if (m_limit == 0)
        return replaced;
    WinHandle file(::CreateFileW(WindowsPath(notebookFile).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK || !IdentityOfHandle(file.get(), replaced.m_identity))
        return replaced;
    // Windows keeps a handle's value within 32 bits, so that 32-bit and 64-bit programs can share it.
    replaced.m_fd = int(HandleToLong(file.release()));
    return replaced;
}

void VersionStore::Replaced::drop() {
    m_link.clear();
    if (m_fd >= 0)
        ::CloseHandle(LongToHandle(std::exchange(m_fd, -1)));
}

QByteArray VersionStore::Replaced::readAll() const {
    QByteArray bytes;
    if (m_fd < 0 || m_identity.size < 0 || m_identity.size > qint64(INT_MAX))
        return bytes;
    bytes.resize(qsizetype(m_identity.size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        OVERLAPPED at{};
        at.Offset = DWORD(done);
        DWORD n = 0;
        if (!::ReadFile(LongToHandle(m_fd), bytes.data() + done, DWORD(bytes.size() - done), &n, &at) || n == 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

bool VersionStore::Replaced::settle(const QString&) {
    return false; // there is never a link to settle: keepReplaced copies the bytes instead
}

} // namespace zelvo::core
