// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/path_rules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo::core {

namespace {

qsizetype LastSeparator(const QString& path) {
#ifdef Q_OS_WIN
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    return path.lastIndexOf(QLatin1Char('/'));
#endif
}

constexpr Qt::CaseSensitivity kFileNameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

} // namespace

QString ProgramDirFromExecutable(const QString& executablePath) {
    const QString absolute =
        QDir::isAbsolutePath(executablePath) ? executablePath : QFileInfo(executablePath).absoluteFilePath();
    return absolute.left(LastSeparator(absolute) + 1);
}

QString DataFilePath(const QString& programDir, const QString& dataFileName) {
    if (QDir::isAbsolutePath(dataFileName))
        return dataFileName;
    return programDir + dataFileName;
}

QString StoredDataFileName(const QString& programDir, const QString& chosenPath) {
    QString name = chosenPath;
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".zlv");
    if (!programDir.isEmpty() && name.size() > programDir.size() && name.startsWith(programDir, kFileNameCase))
        name.remove(0, programDir.size());
    return name;
}

bool MakePrivateDir(const QString& path) {
    constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const QString absolute = QDir(path).absolutePath();
    if (!QFileInfo::exists(absolute)) {
        if (!QDir().mkpath(QFileInfo(absolute).path()) || !QDir().mkdir(absolute, kOwnerOnly))
            return QFileInfo(absolute).isDir(); // made meanwhile by another start
        return true;
    }
#if defined(Q_OS_UNIX)
    // The notes inside are the user's own: a folder an older version made readable for all is narrowed, but
    // only a real folder of this user's, never what a link put there points to.
    struct stat st {};
    const QByteArray name = QFile::encodeName(absolute);
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(name.constData(), st.st_mode & 0700);
#endif
    return QFileInfo(absolute).isDir();
}

} // namespace zelvo::core
