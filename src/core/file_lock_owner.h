// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

// What the system files of FileLock share: how its holder is written and read.
namespace zelvo::core {

constexpr int kLockRetryMs = 20;
constexpr qsizetype kMaxLockOwnerText = 200;

// The text a holder writes into its lock file: "<process id> <program name>\n".
inline QByteArray LockOwnerText(qint64 pid, const QString& program) {
    return QByteArray::number(pid) + ' ' + program.toUtf8() + '\n';
}

// Reads that text as FileLock tells it: `owner` as "zelvo (process 1234)", or "another program".
void ParseLockOwner(const QByteArray& text, QString& owner, QString& program, qint64& pid);

// Removes the lock file at `path` when it is this user's, no live program holds it, and `isOurs` knows its
// text (a lock file of an older version); else leaves it.
void RemoveUnheldLockFile(const QString& path, const std::function<bool(QByteArrayView text)>& isOurs);

} // namespace zelvo::core
