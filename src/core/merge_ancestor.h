// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"
#include "core/notebook_format.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace zelvo::core {

// How many folders `a` and `b` differ in: the folders (name and text) that one of them has and the other
// has not; a folder whose text changed counts twice, one added or deleted once.
int FolderDistance(const Folders& a, const Folders& b);

// The common ancestor of two versions of a notebook that grew apart (`mine`: the notebook as this machine
// last read or wrote it, not notes merged since, and `theirs`: a conflict copy) among earlier versions
// that this machine kept (`kept`, newest first): the one from which the two sides differ least in all
// (FolderDistance), since the version both grew from makes every change one-sided. A kept version that
// is one of the two sides counts only when no other is kept: the two grew apart, so neither grew from
// the other. Of two that are as near, the older: a folder changed on both sides since then is kept
// twice, where the newer could let one side's edit pass for the older text. Its index in `kept`;
// nothing when nothing is kept.
std::optional<size_t> ChooseAncestor(const std::vector<Folders>& kept, const Folders& mine, const Folders& theirs);

// The base of the merge at a save that finds the file changed since this session last read or wrote it
// (`last`), among the versions this machine kept no later than it (`older`, newest first): `last` when
// the file grew from it, as a file written over it does: nothing else kept is nearer to the file (in
// FolderDistance). Else the file grew from an earlier version beside it, and `last` went on elsewhere
// (a sync tool kept the other machine's save under the notebook's name, and this session's beside it):
// ChooseAncestor of `last` and the file among the others, so that what this session saved is not taken
// for a change that the file undid. An earlier version just as near tells nothing by itself (the file's edits went over
// this session's, or beside them from the older one): it counts only when `lastBeside`, a conflict copy of this
// session's own file lies beside the notebook. `last` when nothing else is kept.
Folders ChooseSaveBase(const Folders& last, const std::vector<Folders>& older, const Folders& theirs, bool lastBeside);

// ChooseSaveBase over what this machine kept of the notebook at `notebookPath` (KeptVersions that either
// password opens) no later than `last`, the folders of the file of hash `lastHash` (HashBytes), and the
// conflict copies beside the notebook; `last` when that file is not among the versions kept. `keys`: the
// notebook's format, whose derived key opens a version of the same salt and limits without deriving it.
Folders SaveMergeBase(const QString& notebookPath, QByteArrayView lastHash, const Folders& last, const Folders& theirs,
                      QByteArrayView password, QByteArrayView otherPassword, const NotebookFormat& keys);

// The earlier versions of the notebook at `notebookPath` that this machine kept (VersionStore) before
// `before`, newest first, as folders in the form the file stores them: those that `password` or
// `otherPassword` opens (or that need none), at most `limit` of them, each set of folders once. A version read is kept
// after the file was written, a version replaced just after the save that replaced it: one kept within a second after
// `before` counts only when it was replaced. A strong version takes the key that `keys` (the notebook's
// format) derived when its salt and limits are the same, and derives none then.
std::vector<Folders> KeptVersions(const QString& notebookPath, QByteArrayView password, QByteArrayView otherPassword,
                                  const QDateTime& before, const NotebookFormat* keys = nullptr, size_t limit = 12);

} // namespace zelvo::core
