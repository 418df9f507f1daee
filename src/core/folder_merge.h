// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>
#include <utility>
#include <vector>

namespace zelvo::core {

// Where a folder of a three-way merge came from.
enum class MergeSource {
    Both,       // the same in both versions (unchanged, or changed alike)
    Mine,       // changed or added in mine only, or changed in mine and deleted in theirs
    Theirs,     // changed or added in theirs only, or changed in theirs and deleted in mine
    TheirsCopy, // changed differently in both: theirs' text beside mine's folder, under a name of its own
};

struct MergedFolder {
    Folder folder;
    MergeSource source;
    qsizetype index; // its position in mine (Both, Mine) or in theirs (Theirs, TheirsCopy)
    friend bool operator==(const MergedFolder&, const MergedFolder&) = default;
};

// What a merge took from the other version (theirs), as data: the caller words it.
struct MergeReport {
    QList<QByteArray> came;                           // added in theirs, or changed in theirs only
    QList<QByteArray> deleted;                        // deleted in theirs and unchanged in mine: gone
    QList<std::pair<QByteArray, QByteArray>> renamed; // renamed in theirs (old name, new name), followed
    QList<QByteArray> keptTwice;                      // changed in both: mine's folders under their names
    QList<QByteArray> copies;                         // ... and the names that theirs' texts of them got
    bool withAncestor = true; // false: no common ancestor was known, so the two-way rule merged them
    bool empty() const {
        return came.isEmpty() && deleted.isEmpty() && renamed.isEmpty() && keptTwice.isEmpty() && copies.isEmpty();
    }
    void append(const MergeReport& other);
};

// Two versions of a notebook that both grew from `base`, merged by folder.
struct FolderMerge {
    // Mine's folders in mine's order, then the folders new to mine in theirs' order.
    std::vector<MergedFolder> folders;
    // Names of the folders kept twice: mine's under its name, theirs' as a copy.
    QList<QByteArray> keptTwice;
    // Names of the folders theirs deleted and mine had not changed: gone from the merge.
    QList<QByteArray> deletedInTheirs;
    // Folders renamed in theirs (old name, new name): mine's folder took the new name.
    QList<std::pair<QByteArray, QByteArray>> renamedInTheirs;

    Folders toFolders() const;
    MergeReport report() const;
    // How many folders carry theirs' text (Theirs and TheirsCopy).
    int fromTheirs() const;
};

// The name suffix of theirs' copy of a folder that both versions changed.
inline constexpr QByteArrayView kChangedElsewhere(" (changed elsewhere)");

// The name of theirs' text of a folder kept twice: NAME + `suffix`, numbered (" 2", " 3", ...) while
// `taken` says the name is used. NAME is `name` without the suffix that an earlier merge gave it
// (" (conflict copy YYYY-MM-DD)", " (changed elsewhere)", numbered or not), so that a copy of a copy
// is never named twice over: "Work (conflict copy 2026-12-31)" gives "Work (conflict copy 2026-12-31) 2".
QByteArray KeptTwiceName(QByteArrayView name, QByteArrayView suffix,
                         const std::function<bool(const QByteArray&)>& taken);
// `name` without the suffixes that merges give the second folder of one kept twice.
QByteArray OriginalName(QByteArrayView name);

// Folders are matched by name between the versions (folders of one name pair up equal texts first,
// then in order). For a folder of the base: changed in one version only takes that version;
// deleted in one and unchanged in the other is deleted; deleted in one and changed in the other is
// kept; changed differently in both keeps mine's and adds theirs' as NAME + `copySuffix` (numbered
// when that name is taken, see KeptTwiceName). A folder renamed in one version (gone there, and a new
// folder there with the base's text of it) is renamed in the merge too, with the other version's text of
// it. A folder added in either version is kept; added in both under one name
// with different texts, theirs' is added as a copy too. Texts are compared as bytes: give all three
// versions in the same form (Notebook compares them as a save would store them).
FolderMerge MergeFolders(const Folders& base, const Folders& mine, const Folders& theirs,
                         QByteArrayView copySuffix = kChangedElsewhere);

} // namespace zelvo::core
