#include "core/folder_merge.h"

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

} // namespace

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
        merge.keptTwice << folder.name;
        for (int n = 1;; ++n) {
            QByteArray name = folder.name + copySuffix.toByteArray();
            if (n > 1)
                name += ' ' + QByteArray::number(n);
            const bool alreadyThere =
                std::any_of(merge.folders.begin(), merge.folders.end(), [&](const MergedFolder& m) {
                    return m.folder.name == name && m.folder.text == folder.text;
                });
            if (alreadyThere)
                return; // this text was copied out before, by an earlier merge
            if (!nameTaken(name)) {
                add({name, folder.text}, MergeSource::TheirsCopy, index);
                return;
            }
        }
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

} // namespace zelvo::core
