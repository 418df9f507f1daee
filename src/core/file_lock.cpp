// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_lock.h"
#include "core/file_lock_owner.h"

#include "core/conflict_copies.h"
#include "core/private_data.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

namespace zelvo::core {

// "1234 zelvo" as the holder wrote it; the name is cut to printable ASCII, since the file is another
// program's words.
void ParseLockOwner(const QByteArray& text, QString& owner, QString& program, qint64& pid) {
    const QByteArray line = text.left(text.indexOf('\n')).trimmed();
    const qsizetype space = line.indexOf(' ');
    bool ok = false;
    pid = line.left(space < 0 ? line.size() : space).toLongLong(&ok);
    program.clear();
    if (!ok || pid <= 0) {
        pid = 0;
        owner = QStringLiteral("another program");
        return;
    }
    QByteArray name = space < 0 ? QByteArray() : line.mid(space + 1, 40);
    for (char& c : name)
        if (c < 0x20 || c > 0x7e)
            c = '?';
    program = QString::fromLatin1(name);
    owner =
        QStringLiteral("%1 (process %2)").arg(program.isEmpty() ? QStringLiteral("another program") : program).arg(pid);
}

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept { *this = std::move(other); }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, State::Unlocked);
        m_path = std::move(other.m_path);
        m_owner = std::move(other.m_owner);
        m_ownerPid = other.m_ownerPid;
        m_ownerProgram = std::move(other.m_ownerProgram);
        m_reason = std::move(other.m_reason);
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

QString NotebookLockPath(const QString& notebookPath) {
    const QString runtime = UserRuntimeDir();
    if (runtime.isEmpty())
        return {};
    return QDir(runtime).filePath(QStringLiteral("notebook-") + NotebookKey(notebookPath) + QStringLiteral(".lock"));
}

void RemoveOldLockFiles(const QString& notebookPath) {
    const QFileInfo info(notebookPath);
    const QString canonical = info.canonicalFilePath();
    const QFileInfo file(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    const QDir folder = file.absoluteDir();
    const QString lockName = QStringLiteral(".") + file.fileName() + QStringLiteral(".lock");
    static const QRegularExpression ours(QStringLiteral("^[1-9][0-9]{0,9} zelvo(-cli)?\n?$"));
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry != lockName && !ParseConflictCopyName(lockName, entry))
            continue;
        // Only a file of this user's that no live program holds, and whose words are Zelvo's own.
        RemoveUnheldLockFile(folder.filePath(entry),
                             [](QByteArrayView text) { return ours.match(QString::fromLatin1(text)).hasMatch(); });
    }
}

FileLock LockNotebook(const QString& notebookPath, const QString& program, int waitMs) {
    FileLock lock = FileLock::take(NotebookLockPath(notebookPath), program, waitMs);
    if (lock.held())
        RemoveOldLockFiles(notebookPath);
    return lock;
}

} // namespace zelvo::core
