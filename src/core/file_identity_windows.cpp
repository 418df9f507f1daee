// SPDX-License-Identifier: GPL-3.0-or-later
// A file's identity from its handle: the volume's serial number and the file's index (the C runtime's
// st_ino is 0 on Windows), and the times of the file's own record.
#include "core/file_identity.h"
#include "core/windows_text.h"

namespace zelvo::core {

namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr qint64 kEpochSteps = 116'444'736'000'000'000;

qint64 nanoseconds(LARGE_INTEGER time) { return (time.QuadPart - kEpochSteps) * 100; }

} // namespace

bool IdentityOfHandle(HANDLE file, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    if (!::GetFileInformationByHandle(file, &info) ||
        !::GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    identity.modifiedNs = nanoseconds(times.LastWriteTime);
    // The record's own change time, which a tool that restores the write time still moves.
    identity.changedNs = nanoseconds(times.ChangeTime);
    return true;
}

std::optional<FileIdentity> StatFile(const QString& path) {
    // Read attributes only, sharing everything: a stat must not keep anyone from the file.
    const WinHandle file(::CreateFileW(WindowsPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FileIdentity identity;
    if (!file || !IdentityOfHandle(file.get(), identity))
        return std::nullopt;
    return identity;
}

} // namespace zelvo::core
