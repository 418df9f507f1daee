// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge_ancestor.h"

#include "core/conflict_copies.h"
#include "core/file_identity.h"
#include "core/notebook_format.h"
#include "core/version_store.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zelvo::core {

namespace {

// Finds the base for a three-way merge of folder lists. KeptVersions turns the stored versions
// into folder lists, and ChooseAncestor and ChooseSaveBase weigh such lists by FolderDistance
// without touching the disk. SaveMergeBase joins the two halves for a save and adds what the
// conflict copies tell. The order of a list matters throughout, because its index settles which of
// two equally near versions is the older.
constexpr size_t kMaxStrongVersions = 4;

// Pairs compare by name and then by text, so both sides of FolderDistance get one order whatever
// place the folders had. Folders of the same name stay separate entries.
std::vector<std::pair<QByteArray, QByteArray>> Sorted(const Folders& folders) {
    std::vector<std::pair<QByteArray, QByteArray>> sorted;
    sorted.reserve(folders.size());
    for (const Folder& folder : folders)
        sorted.emplace_back(folder.name, folder.text);
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

// Walks both sorted lists in step, so moving a folder costs nothing and duplicates are matched one
// for one. With a = {A:1, B:2} and b = {A:1, B:3}, A matches, B:2 sorts first and counts one, then
// B:3 is left over and counts one: 2.
int FolderDistance(const Folders& a, const Folders& b) {
    const auto x = Sorted(a);
    const auto y = Sorted(b);
    size_t i = 0;
    size_t j = 0;
    int distance = 0;
    while (i < x.size() || j < y.size()) {
        // The end tests come before the comparisons, so that neither list is read past its end.
        if (j == y.size() || (i < x.size() && x[i] < y[j])) {
            ++distance;
            ++i;
        } else if (i == x.size() || y[j] < x[i]) {
            ++distance;
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    return distance;
}

std::optional<size_t> ChooseAncestor(const std::vector<Folders>& kept, const Folders& mine, const Folders& theirs) {
    const auto isASide = [&](const Folders& version) { return version == mine || version == theirs; };
    const bool othersKept = std::any_of(kept.begin(), kept.end(), [&](const Folders& v) { return !isASide(v); });
    std::optional<size_t> best;
    int bestDistance = 0;
    for (size_t i = 0; i < kept.size(); ++i) { // newest first: a later one as near is older
        if (othersKept && isASide(kept[i]))
            continue;
        const int distance = FolderDistance(kept[i], mine) + FolderDistance(kept[i], theirs);
        // With <=, distances of 3, 2, 2 choose index 2, not 1.
        if (!best || distance <= bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

Folders ChooseSaveBase(const Folders& last, const std::vector<Folders>& older, const Folders& theirs, bool lastBeside) {
    std::vector<Folders> others;
    std::copy_if(older.begin(), older.end(), std::back_inserter(others), [&](const Folders& v) { return v != last; });
    const int fromLast = FolderDistance(last, theirs);
    // With no other version kept this holds at once and `last` is the base. If `last` and another
    // version are both 2 away from the file, `last` stays unless lastBeside is set.
    const bool grewFromLast = std::none_of(others.begin(), others.end(), [&](const Folders& v) {
        const int distance = FolderDistance(v, theirs);
        return distance < fromLast || (lastBeside && distance == fromLast);
    });
    if (grewFromLast)
        return last;
    // `others` cannot be empty here, since one of its versions was nearer or tied.
    const std::optional<size_t> at = ChooseAncestor(others, last, theirs);
    return at ? others[*at] : last;
}

Folders SaveMergeBase(const QString& notebookPath, QByteArrayView lastHash, const Folders& last, const Folders& theirs,
                      QByteArrayView password, QByteArrayView otherPassword, const NotebookFormat& keys) {
    if (lastHash.isEmpty())
        return last;
    const std::optional<Version> lastKept = VersionStore(notebookPath).find(lastHash.toByteArray().toHex());
    if (!lastKept)
        return last;
    const QStringList copies = FindConflictCopies(notebookPath);
    // A copy that cannot be read in full is no evidence and is passed over.
    const bool lastBeside = std::any_of(copies.begin(), copies.end(), [&](const QString& copy) {
        const FileImage image = ReadNotebookFile(copy);
        return image.status == ReadStatus::Ok && HashBytes(image.bytes) == lastHash;
    });
    // KeptVersions leaves out what was first kept at `before` or later, so one millisecond is
    // added to let in versions of the same moment as `last`.
    return ChooseSaveBase(last, KeptVersions(notebookPath, password, otherPassword, lastKept->since.addMSecs(1), &keys),
                          theirs, lastBeside);
}

std::vector<Folders> KeptVersions(const QString& notebookPath, QByteArrayView password, QByteArrayView otherPassword,
                                  const QDateTime& before, const NotebookFormat* keys, size_t limit) {
    std::vector<Folders> versions;
    const VersionStore store(notebookPath);
    // Counts the strong versions that get as far as unlocking, whether or not they open. From the
    // fifth on they are skipped, while versions of other formats are still read.
    size_t strong = 0;
    for (const Version& version : store.list()) {
        if (versions.size() >= limit)
            break;
        // When it was first kept: keeping the same bytes again later (a read, the save that replaces them)
        // makes them no younger.
        const bool replacedThen = version.moment == VersionMoment::Replaced && version.since <= before.addSecs(1);
        if (version.since >= before && !replacedThen)
            continue; // first kept after theirs was written: it may be a sibling of theirs, not its ancestor
        const FileImage image = store.read(version);
        if (image.status != ReadStatus::Ok)
            continue;
        const std::unique_ptr<NotebookFormat> format = DetectFormat(image.bytes);
        if (keys)
            format->reuseKeyOf(*keys);
        // Each strong version costs its key derivation (most of a second): only the newest few are looked at.
        if (format->kind() == NotebookFormat::Kind::Strong && ++strong > kMaxStrongVersions)
            continue;
        // The empty password goes first, so a version that needs none opens whatever passwords
        // were given.
        std::optional<DecodedNotebook> opened = format->unlock(image.bytes, {});
        if (!opened && !password.isEmpty())
            opened = format->unlock(image.bytes, password);
        if (!opened && !otherPassword.isEmpty() && otherPassword != password) // each try may cost a key derivation
            opened = format->unlock(image.bytes, otherPassword);
        if (!opened || opened->damagedAtLine || opened->strayEndOfFile || opened->textAfterEmptyFirstLine)
            continue; // kept under another password, or only a part of the notes
        // The first of equal folder sets stays, and repeats do not use up `limit`.
        if (std::find(versions.begin(), versions.end(), opened->folders) == versions.end())
            versions.push_back(std::move(opened->folders));
    }
    return versions;
}

} // namespace zelvo::core
