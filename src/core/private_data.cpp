// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/private_data.h"

#include "core/path_rules.h"
#include "core/user_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

namespace zelvo::core {

QString UserDataDir() {
    const QString dir = UserDataLocation();
    return !dir.isEmpty() && MakePrivateDir(dir) ? QDir(dir).absolutePath() : QString();
}

QString NotesDir(const QString& programDir) {
    const QFileInfo dir(programDir);
    const bool portable = QFileInfo::exists(programDir + QStringLiteral("Zelvo.ini")) ||
                          QFileInfo::exists(programDir + QStringLiteral("Zelvo.zlv"));
    if (portable && dir.isDir() && dir.isWritable())
        return programDir;
    const QString data = UserDataDir();
    return data.isEmpty() ? programDir : data + QLatin1Char('/');
}

QString NotebookKey(const QString& notebookPath) {
    const QFileInfo file(notebookPath);
    QString resolved = file.canonicalFilePath();
    if (resolved.isEmpty()) { // not there (yet): the same file once it is made
        const QString dir = QFileInfo(file.absolutePath()).canonicalFilePath();
        resolved = QDir::cleanPath(QDir(dir.isEmpty() ? file.absolutePath() : dir).filePath(file.fileName()));
    }
    const QByteArray hash = QCryptographicHash::hash(resolved.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.left(16).toHex());
}

QString NotebookDataDir(const QString& notebookPath) {
    const QString data = UserDataDir();
    if (data.isEmpty())
        return {};
    const QString dir = QDir(data).filePath(QStringLiteral("notebooks/") + NotebookKey(notebookPath));
    return MakePrivateDir(QFileInfo(dir).path()) && MakePrivateDir(dir) ? dir : QString();
}

QString PrivateRuntimeDir(const QString& xdgRuntimeDir, const QString& loginRuntimeDir, const QString& ownDir) {
    for (const QString& dir : {xdgRuntimeDir, loginRuntimeDir})
        if (IsPrivateDir(dir))
            return QDir(dir).absolutePath();
    if (ownDir.isEmpty())
        return {};
    MakeOwnDir(ownDir);
    return IsPrivateDir(ownDir) ? QDir(ownDir).absolutePath() : QString();
}

QString UserRuntimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString login = LoginRuntimeDir();
    QString own;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        own = QDir(cache).filePath(QStringLiteral("zelvo-runtime-") + QSysInfo::machineHostName());
    return PrivateRuntimeDir(QDir::isAbsolutePath(xdg) ? xdg : QString(), login, own);
}

} // namespace zelvo::core
