#include "core/path_rules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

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
    const QString absolute = QDir::isAbsolutePath(executablePath) ? executablePath : QFileInfo(executablePath).absoluteFilePath();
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
    QDir dir(path);
    if (!dir.exists()) {
        const QString parent = QFileInfo(dir.absolutePath()).path();
        if (!QDir().mkpath(parent) || !QDir().mkdir(dir.absolutePath(), kOwnerOnly))
            return dir.exists(); // made meanwhile by another start
        return true;
    }
    // The notes inside are the user's own: a folder an older version made readable for all is narrowed.
    const QFile::Permissions now = QFileInfo(path).permissions();
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    if (now & others)
        QFile::setPermissions(path, now & ~others);
    return true;
}

} // namespace zelvo::core
