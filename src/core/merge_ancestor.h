// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace zelvo::core {

// How many folders `a` and `b` differ in: the folders (name and text) that one of them has and the other
// has not; a folder whose text changed counts twice, one added or deleted once.
int FolderDistance(const Folders& a, const Folders& b);

// The common ancestor of two versions of a notebook that grew apart (`mine`, and `theirs`: a conflict
// copy) among earlier versions that this machine kept (`kept`, newest first): the one from which the
// two sides differ least in all (FolderDistance), since the version both grew from makes every change
// one-sided. A kept version that is one of the two sides counts only when no other is kept: the two
// grew apart, so neither grew from the other. Of two that are as near, the older: a folder changed on
// both sides since then is kept twice, where the newer could let one side's edit pass for the older
// text. Its index in `kept`; nothing when nothing is kept.
std::optional<size_t> ChooseAncestor(const std::vector<Folders>& kept, const Folders& mine, const Folders& theirs);

// The earlier versions of the notebook at `notebookPath` that this machine kept (VersionStore) before
// `before`, newest first, as folders in the form the file stores them: those that `password` or
// `otherPassword` opens (or that need none), at most `limit` of them, each set of folders once. A version read is kept
// after the file was written, a version replaced just after the save that replaced it: one kept within a second after
// `before` counts only when it was replaced.
std::vector<Folders> KeptVersions(const QString& notebookPath, QByteArrayView password, QByteArrayView otherPassword,
                                  const QDateTime& before, size_t limit = 12);

} // namespace zelvo::core
