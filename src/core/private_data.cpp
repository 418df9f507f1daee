#include "core/private_data.h"

#include "core/path_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvo::core {

QString UserDataDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
#if defined(Q_OS_WIN)
    const QString dir = QDir(base).filePath(QStringLiteral("Zelvo"));
#else
    const QString dir = QDir(base).filePath(QStringLiteral("zelvo"));
#endif
    return MakePrivateDir(dir) ? QDir(dir).absolutePath() : QString();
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

bool IsPrivateDir(const QString& path) {
#if defined(Q_OS_UNIX)
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
#else
    return !path.isEmpty() && QFileInfo(path).isDir();
#endif
}

QString PrivateRuntimeDir(const QString& xdgRuntimeDir, const QString& loginRuntimeDir, const QString& ownDir) {
    for (const QString& dir : {xdgRuntimeDir, loginRuntimeDir})
        if (IsPrivateDir(dir))
            return QDir(dir).absolutePath();
    if (ownDir.isEmpty())
        return {};
#if defined(Q_OS_UNIX)
    // Made or narrowed to 0700 only when it is a folder of this user's own, not a link put there.
    const QByteArray name = QFile::encodeName(ownDir);
    QDir().mkpath(QFileInfo(ownDir).absolutePath());
    ::mkdir(name.constData(), 0700);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
        ::chmod(name.constData(), 0700);
#else
    QDir().mkpath(ownDir);
#endif
    return IsPrivateDir(ownDir) ? QDir(ownDir).absolutePath() : QString();
}

QString UserRuntimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString login;
    QString own;
#if defined(Q_OS_UNIX)
    // The folder the login gives the user, which XDG_RUNTIME_DIR names in a desktop session: a start from
    // outside the session (a terminal without it, cron) finds the running copy there too.
    login = QStringLiteral("/run/user/%1").arg(::geteuid());
#endif
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        own = QDir(cache).filePath(QStringLiteral("zelvo-runtime-") + QSysInfo::machineHostName());
    return PrivateRuntimeDir(QDir::isAbsolutePath(xdg) ? xdg : QString(), login, own);
}

} // namespace zelvo::core
