// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/user_folders.h"

#include "core/private_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace zelvo::core {

QString UserDataLocation() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir(base).filePath(QStringLiteral("zelvo"));
}

bool IsPrivateDir(const QString& path) {
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString LoginRuntimeDir() {
    // The folder the login gives the user, which XDG_RUNTIME_DIR names in a desktop session: a start from
    // outside the session (a terminal without it, cron) finds the running copy there too.
    return QStringLiteral("/run/user/%1").arg(::geteuid());
}

void MakeOwnDir(const QString& ownDir) {
    const QByteArray name = QFile::encodeName(ownDir);
    QDir().mkpath(QFileInfo(ownDir).absolutePath());
    ::mkdir(name.constData(), 0700);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(name.constData(), 0700);
}

} // namespace zelvo::core
