#include "core/user_folders.h"

#include <QDir>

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

} // namespace zelvo::core
