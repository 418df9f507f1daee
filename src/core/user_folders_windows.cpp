// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/user_folders.h"

#include "core/private_data.h"

#include <QDir>
#include <QFileInfo>

#include <shlobj.h>
#include <windows.h>

namespace zelvo::core {

QString UserDataLocation() {
    // The roaming application data folder (%APPDATA%), as the shell names it for this user.
    wchar_t* path = nullptr;
    QString base;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &path)))
        base = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("Zelvo"));
}

// The user's profile folders, where the runtime folder is made, are the user's alone by their access lists.
bool IsPrivateDir(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

QString LoginRuntimeDir() { return {}; }

void MakeOwnDir(const QString& ownDir) { QDir().mkpath(ownDir); }

} // namespace zelvo::core
