#pragma once

#include "core/notebook_file.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace zelvo::core {

// The copies that sync tools leave beside a file that two machines changed before they met:
//   Syncthing  Zelvo.sync-conflict-20261222-154501-ABCDEF7.zlv
//   Nextcloud  Zelvo (conflicted copy 2026-12-22 154501).zlv
//   Dropbox    Zelvo (Ann's conflicted copy 2026-12-22).zlv
// The day is when the copy was made; the name of the notebook is split at its last ".".
struct ConflictCopyName {
    QDate day;
};

// Whether `candidate` (a file name, no folder) is a conflict copy of the notebook named `notebook`.
std::optional<ConflictCopyName> ParseConflictCopyName(const QString& notebook, const QString& candidate);

// The notebook file as a sync tool sees it: the target of a notebook that is a symbolic link (its copies
// lie beside the target and are named after it), else `notebookPath` itself.
QString SyncedNotebookPath(const QString& notebookPath);

// The conflict copies of the notebook at `notebookPath` that lie beside it (beside its target when it is a
// symbolic link), full paths, oldest first.
QStringList FindConflictCopies(const QString& notebookPath);

// A conflict copy merged into the notebook: a folder in one of them only is kept; the same name with
// the same text is one folder; the same name with another text keeps the notebook's folder and adds
// the copy's as "NAME (conflict copy YYYY-MM-DD)". The notebook's folders keep their order; the ones
// from the copy follow in the copy's order.
struct CopyMerge {
    Folders folders;
    QList<QByteArray> added;     // names of the copy's folders the notebook did not have
    QList<QByteArray> keptTwice; // names of the notebook's folders the copy had with another text
    bool changed() const { return !added.isEmpty() || !keptTwice.isEmpty(); }
};
CopyMerge MergeConflictCopy(const Folders& notebook, const Folders& copy, QDate day);

} // namespace zelvo::core
