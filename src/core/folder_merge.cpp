// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folder_merge.h"

#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace zelvo::core {

namespace {

constexpr qsizetype kNone = -1;

// For each folder of `from`, the folder of `to` that is the same folder (kNone: none). Folders pair
// only under the same name; of several with one name, equal texts pair first, the rest in order.
std::vector<qsizetype> Pair(const Folders& from, const Folders& to) {
    std::vector<qsizetype> partner(from.size(), kNone);
    std::map<QByteArray, std::vector<qsizetype>> byName; // the unpaired folders of `to`, in order
    for (qsizetype j = 0; j < qsizetype(to.size()); ++j)
        byName[to[size_t(j)].name].push_back(j);
    for (const bool sameTextOnly : {true, false}) {
        for (qsizetype i = 0; i < qsizetype(from.size()); ++i) {
            if (partner[size_t(i)] != kNone)
                continue;
            auto found = byName.find(from[size_t(i)].name);
            if (found == byName.end())
                continue;
            std::vector<qsizetype>& candidates = found->second;
            const auto match = std::find_if(candidates.begin(), candidates.end(), [&](qsizetype j) {
                return !sameTextOnly || to[size_t(j)].text == from[size_t(i)].text;
            });
            if (match == candidates.end())
                continue;
            partner[size_t(i)] = *match;
            candidates.erase(match);
        }
    }
    return partner;
}

// The inverse of a pairing: for each folder of `to`, its partner in `from`.
std::vector<qsizetype> Invert(const std::vector<qsizetype>& partner, size_t toSize) {
    std::vector<qsizetype> inverse(toSize, kNone);
    for (qsizetype i = 0; i < qsizetype(partner.size()); ++i)
        if (partner[size_t(i)] != kNone)
            inverse[size_t(partner[size_t(i)])] = i;
    return inverse;
}

// Follows the renames of `renaming` (a folder of the base gone there, and a folder added there with the
// base's text of it) in `base` and `other`, where the folder still has its old name: all three then name
// it alike. Returns the renames (old name, new name).
QList<std::pair<QByteArray, QByteArray>> FollowRenames(Folders& base, const Folders& renaming, Folders& other) {
    QList<std::pair<QByteArray, QByteArray>> renames;
    const std::vector<qsizetype> inRenaming = Pair(base, renaming);
    const std::vector<qsizetype> inOther = Pair(base, other);
    const std::vector<qsizetype> baseOfRenaming = Invert(inRenaming, renaming.size());
    const auto named = [](const Folders& folders, const QByteArray& name) {
        return std::any_of(folders.begin(), folders.end(), [&](const Folder& f) { return f.name == name; });
    };
    std::vector<bool> used(renaming.size(), false);
    for (size_t b = 0; b < base.size(); ++b) {
        if (inRenaming[b] != kNone || base[b].text.isEmpty())
            continue; // kept there; an empty folder is no proof of a rename
        for (size_t k = 0; k < renaming.size(); ++k) {
            const Folder& renamed = renaming[k];
            if (used[k] || baseOfRenaming[k] != kNone || renamed.text != base[b].text || named(base, renamed.name) ||
                named(other, renamed.name))
                continue;
            used[k] = true;
            if (inOther[b] != kNone) { // deleted in the other, the renamed folder stays deleted
                renames.push_back({base[b].name, renamed.name});
                other[size_t(inOther[b])].name = renamed.name;
            }
            base[b].name = renamed.name;
            break;
        }
    }
    return renames;
}

FolderMerge MergeByName(const Folders& base, const Folders& mine, const Folders& theirs, QByteArrayView copySuffix);

} // namespace

void MergeReport::append(const MergeReport& other) {
    came << other.came;
    deleted << other.deleted;
    renamed << other.renamed;
    keptTwice << other.keptTwice;
    copies << other.copies;
    withAncestor = withAncestor && other.withAncestor;
}

QByteArray OriginalName(QByteArrayView name) {
    static const QRegularExpression suffix(
        QStringLiteral("^(.*) \\((?:conflict copy \\d{4}-\\d{2}-\\d{2}|changed elsewhere)\\)(?: \\d+)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    QString text = QString::fromLatin1(name.data(), name.size()); // one character a byte: lengths stay
    for (QRegularExpressionMatch match = suffix.match(text); match.hasMatch(); match = suffix.match(text))
        text = match.captured(1);
    return name.first(text.size()).toByteArray();
}

QByteArray KeptTwiceName(QByteArrayView name, QByteArrayView suffix,
                         const std::function<bool(const QByteArray&)>& taken) {
    const QByteArray first = OriginalName(name) + suffix.toByteArray();
    QByteArray candidate = first;
    for (int n = 2; taken(candidate); ++n)
        candidate = first + ' ' + QByteArray::number(n);
    return candidate;
}

MergeReport FolderMerge::report() const {
    MergeReport report;
    for (const MergedFolder& merged : folders) {
        if (merged.source == MergeSource::Theirs)
            report.came << merged.folder.name;
        else if (merged.source == MergeSource::TheirsCopy)
            report.copies << merged.folder.name;
    }
    report.deleted = deletedInTheirs;
    report.renamed = renamedInTheirs;
    report.keptTwice = keptTwice;
    return report;
}

Folders FolderMerge::toFolders() const {
    Folders out;
    out.reserve(folders.size());
    for (const MergedFolder& merged : folders)
        out.push_back(merged.folder);
    return out;
}

int FolderMerge::fromTheirs() const {
    return int(std::count_if(folders.begin(), folders.end(), [](const MergedFolder& merged) {
        return merged.source == MergeSource::Theirs || merged.source == MergeSource::TheirsCopy;
    }));
}

FolderMerge MergeFolders(const Folders& base, const Folders& mine, const Folders& theirs, QByteArrayView copySuffix) {
    Folders sharedBase = base;
    Folders myFolders = mine;
    Folders theirFolders = theirs;
    const QList<std::pair<QByteArray, QByteArray>> renamedInTheirs = FollowRenames(sharedBase, theirs, myFolders);
    FollowRenames(sharedBase, myFolders, theirFolders);
    FolderMerge merge = MergeByName(sharedBase, myFolders, theirFolders, copySuffix);
    merge.renamedInTheirs = renamedInTheirs;
    return merge;
}

namespace {

FolderMerge MergeByName(const Folders& base, const Folders& mine, const Folders& theirs, QByteArrayView copySuffix) {
    const std::vector<qsizetype> mineOfBase = Pair(base, mine);
    const std::vector<qsizetype> theirsOfBase = Pair(base, theirs);
    const std::vector<qsizetype> baseOfMine = Invert(mineOfBase, mine.size());
    const std::vector<qsizetype> baseOfTheirs = Invert(theirsOfBase, theirs.size());

    // The folders both versions added, paired by name as well: the same folder added twice is one.
    Folders addedMine;
    Folders addedTheirs;
    std::vector<qsizetype> addedMineAt;
    std::vector<qsizetype> addedTheirsAt;
    for (qsizetype j = 0; j < qsizetype(mine.size()); ++j)
        if (baseOfMine[size_t(j)] == kNone) {
            addedMine.push_back(mine[size_t(j)]);
            addedMineAt.push_back(j);
        }
    for (qsizetype k = 0; k < qsizetype(theirs.size()); ++k)
        if (baseOfTheirs[size_t(k)] == kNone) {
            addedTheirs.push_back(theirs[size_t(k)]);
            addedTheirsAt.push_back(k);
        }
    std::vector<qsizetype> mineOfAddedTheirs(theirs.size(), kNone);
    const std::vector<qsizetype> addedPairs = Pair(addedTheirs, addedMine);
    for (size_t a = 0; a < addedPairs.size(); ++a)
        if (addedPairs[a] != kNone)
            mineOfAddedTheirs[size_t(addedTheirsAt[a])] = addedMineAt[size_t(addedPairs[a])];
    const std::vector<qsizetype> theirsOfAddedMine = Invert(mineOfAddedTheirs, mine.size());

    FolderMerge merge;
    const auto add = [&](const Folder& folder, MergeSource source, qsizetype index) {
        merge.folders.push_back({folder, source, index});
    };
    const auto nameTaken = [&](const QByteArray& name) {
        const auto named = [&](const Folder& f) { return f.name == name; };
        return std::any_of(mine.begin(), mine.end(), named) || std::any_of(theirs.begin(), theirs.end(), named) ||
               std::any_of(merge.folders.begin(), merge.folders.end(),
                           [&](const MergedFolder& m) { return named(m.folder); });
    };
    const auto addCopy = [&](const Folder& folder, qsizetype index) {
        const QByteArray original = OriginalName(folder.name);
        const bool alreadyThere = std::any_of(merge.folders.begin(), merge.folders.end(), [&](const MergedFolder& m) {
            return m.folder.text == folder.text && m.folder.name != folder.name &&
                   OriginalName(m.folder.name) == original;
        });
        if (alreadyThere)
            return; // this text was copied out before, by an earlier merge
        merge.keptTwice << folder.name;
        add({KeptTwiceName(folder.name, copySuffix, nameTaken), folder.text}, MergeSource::TheirsCopy, index);
    };

    std::vector<bool> conflict(theirs.size(), false);
    for (qsizetype j = 0; j < qsizetype(mine.size()); ++j) {
        const Folder& m = mine[size_t(j)];
        const qsizetype b = baseOfMine[size_t(j)];
        if (b == kNone) { // added in mine
            const qsizetype t = theirsOfAddedMine[size_t(j)];
            add(m, t != kNone && theirs[size_t(t)].text == m.text ? MergeSource::Both : MergeSource::Mine, j);
            continue;
        }
        const bool mineChanged = m.text != base[size_t(b)].text;
        const qsizetype t = theirsOfBase[size_t(b)];
        if (t == kNone) { // deleted in theirs
            if (mineChanged)
                add(m, MergeSource::Mine, j);
            else
                merge.deletedInTheirs << m.name;
            continue;
        }
        const Folder& other = theirs[size_t(t)];
        const bool theirsChanged = other.text != base[size_t(b)].text;
        if (!theirsChanged || m.text == other.text) {
            add(m, mineChanged && !theirsChanged ? MergeSource::Mine : MergeSource::Both, j);
        } else if (!mineChanged) {
            add(other, MergeSource::Theirs, t);
        } else {
            add(m, MergeSource::Mine, j);
            conflict[size_t(t)] = true;
        }
    }
    for (qsizetype k = 0; k < qsizetype(theirs.size()); ++k) {
        const Folder& other = theirs[size_t(k)];
        const qsizetype b = baseOfTheirs[size_t(k)];
        if (b == kNone) { // added in theirs
            const qsizetype m = mineOfAddedTheirs[size_t(k)];
            if (m == kNone)
                add(other, MergeSource::Theirs, k);
            else if (mine[size_t(m)].text != other.text)
                addCopy(other, k);
        } else if (mineOfBase[size_t(b)] == kNone) { // deleted in mine
            if (other.text != base[size_t(b)].text)
                add(other, MergeSource::Theirs, k);
        } else if (conflict[size_t(k)]) {
            addCopy(other, k);
        }
    }
    return merge;
}

} // namespace

} // namespace zelvo::core
