#pragma once

#include "core/notebook_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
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

// Two versions of a notebook that both grew from `base`, merged by folder.
struct FolderMerge {
    // Mine's folders in mine's order, then the folders new to mine in theirs' order.
    std::vector<MergedFolder> folders;
    // Names of the folders kept twice: mine's under its name, theirs' as a copy.
    QList<QByteArray> keptTwice;
    // Names of the folders theirs deleted and mine had not changed: gone from the merge.
    QList<QByteArray> deletedInTheirs;

    Folders toFolders() const;
    // How many folders carry theirs' text (Theirs and TheirsCopy).
    int fromTheirs() const;
};

// The name suffix of theirs' copy of a folder that both versions changed.
inline constexpr QByteArrayView kChangedElsewhere(" (changed elsewhere)");

// Folders are matched by name between the versions (folders of one name pair up equal texts first,
// then in order). For a folder of the base: changed in one version only takes that version;
// deleted in one and unchanged in the other is deleted; deleted in one and changed in the other is
// kept; changed differently in both keeps mine's and adds theirs' as NAME + `copySuffix` (numbered
// when that name is taken). A folder added in either version is kept; added in both under one name
// with different texts, theirs' is added as a copy too. Texts are compared as bytes: give all three
// versions in the same form (Notebook compares them as a save would store them).
FolderMerge MergeFolders(const Folders& base, const Folders& mine, const Folders& theirs,
                         QByteArrayView copySuffix = kChangedElsewhere);

} // namespace zelvo::core
