// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/folder_merge.h"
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

// The day a conflict copy was made: from its name (ParseConflictCopyName), else the day it was last
// written.
QDate ConflictCopyDay(const QString& notebookPath, const QString& copyPath);

// Whether the conflict copy was written no earlier than the notebook file: its password, where the two
// differ, is the newer one, which a merge keeps.
bool CopyIsNewer(const QString& notebookPath, const QString& copyPath);

// The suffix of the copy's text of a folder kept twice: " (conflict copy YYYY-MM-DD)".
QByteArray ConflictCopySuffix(QDate day);

// A conflict copy merged into the notebook's folders (`mine`), the window and zelvo-cli alike.
//
// With the common ancestor of the two (`ancestor`), three-way (MergeFolders): a folder changed on one side
// takes that side's text, a deletion or a rename on one side is followed, and only a folder changed on
// both sides is kept twice, the copy's text as "NAME (conflict copy YYYY-MM-DD)".
//
// Without one, two-way: a folder in one of them only is kept; the same name with the same text is one
// folder; the same name with another text keeps mine and adds the copy's as "NAME (conflict copy
// YYYY-MM-DD)". A folder of the copy that `known` holds with the same text (the notebook as it was last
// read or written: a copy is often this machine's own last save) is no conflict: mine wins.
//
// Mine's folders keep their order; the ones from the copy follow in the copy's order.
struct CopyMerge {
    Folders folders;
    MergeReport report;
};
CopyMerge MergeConflictCopy(const Folders& mine, const Folders& copy, QDate day, const Folders& known,
                            const std::optional<Folders>& ancestor = std::nullopt);

} // namespace zelvo::core
