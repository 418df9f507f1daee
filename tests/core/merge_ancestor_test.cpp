// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/conflict_copies.h"
#include "core/folder_merge.h"
#include "core/merge_ancestor.h"
#include "core/notebook_file.h"
#include "core/version_store.h"
#include "folder_tables.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo::core;
using zelvo::test::N;
using zelvo::test::Show;

// Checks how a common ancestor is found for two diverged states of a notebook, and what the merge
// makes of it. Folder tables written as short strings go through the choice of an ancestor or a
// save base; the result then feeds the merge, so a wrong choice shows up both as itself and as a
// wrong set of merged folders. The last test covers where the candidates come from: versions are
// kept under a clock the test moves by hand, then read back as they stood before a given time.
TEST(MergeAncestor, FolderDistanceCountsWhatDiffers) {
    EXPECT_EQ(FolderDistance(N("a=1 b=2"), N("b=2 a=1")), 0);
    // A folder with the same name but other text costs 2, once for each side's version of it; a
    // folder that only one side has costs 1. Order costs nothing.
    EXPECT_EQ(FolderDistance(N("a=1 b=2"), N("a=1 b=X")), 2);
    EXPECT_EQ(FolderDistance(N("a=1"), N("a=1 c=3")), 1);
    // Duplicates are counted one by one, not as a set: two equal folders against none make 2.
    EXPECT_EQ(FolderDistance(N(""), N("a=1 a=1")), 2);
}

// Made-up histories of two machines: what this one kept (newest first), its notes and the other's copy.
// The ancestor chosen, and the merge against it: each folder's newest edit in place, a second folder only
// where both sides changed one.
TEST(MergeAncestor, TheVersionBothGrewFromIsChosen) {
    const struct {
        const char* what;
        std::vector<const char*> kept;
        const char* mine;
        const char* theirs;
        // An index into `kept`. It is not simply the entry with the smallest sum of distances: in
        // the second case entries 0 and 1 each total 2 (0 to one side, 2 to the other), yet entry
        // 2 is expected with 2 + 2 = 4.
        int chosen; // -1: none
        // Compared with the output of Show as it stands, so its underscores are not turned back
        // into spaces.
        const char* merged;
    } cases[] = {
        {"different folders: the fork, though the other's version was read here since",
         {"s=1 w=B", "s=1 w=1"},
         "s=1 w=B",
         "s=A w=1",
         1,
         "s=A w=B"},
        {"the same folder on both: the fork, not one of the two sides",
         {"s=B w=1", "s=A w=1", "s=1 w=1"},
         "s=B w=1",
         "s=A w=1",
         2,
         "s=B w=1 s_(conflict_copy_2026-12-31)=A"},
        {"a copy of this machine's own earlier save: nothing of it is newer",
         {"s=1 g=2", "s=1 g=1"},
         "s=2 g=2",
         "s=1 g=2",
         1,
         "s=2 g=2"},
        {"only the copy itself is kept: it is the ancestor", {"s=1 g=2"}, "s=2 g=2", "s=1 g=2", 0, "s=2 g=2"},
        {"many saves here since the fork: the fork, not a save in between",
         {"a=1 b=1 c=0 z=0", "a=1 b=0 c=0 z=0", "a=0 b=0 c=0 z=0", "a=0 b=0 c=0 z=0 x=old"},
         "a=1 b=1 c=1 z=0",
         "a=0 b=0 c=0 z=Z",
         2,
         "a=1 b=1 c=1 z=Z"},
        {"a deletion there, nothing changed here: deleted",
         {"s=1 w=1 d=1"},
         "s=1 w=1 d=1 n=N",
         "s=1 w=1",
         0,
         "s=1 w=1 n=N"},
        {"a deletion there, an edit here: kept", {"s=1 d=1"}, "s=1 d=X", "s=1", 0, "s=1 d=X"},
        {"a rename there, an edit here: one folder", {"job=1 s=1"}, "job=X s=1", "work=1 s=1", 0, "work=X s=1"},
        {"a conflict folder deleted there stays deleted",
         {"w=1 w_(conflict_copy_2026-12-30)=2"},
         "w=1 w_(conflict_copy_2026-12-30)=2",
         "w=1",
         0,
         "w=1"},
        {"the merge this machine wrote, which the other machine took: that, not the fork before it",
         {"s=M w=M", "s=1 w=1"},
         "s=A w=M",
         "s=M w=B",
         0,
         "s=A w=B"},
        {"nothing kept: the two-way rule",
         {},
         "s=1 w=B",
         "s=A w=1",
         -1,
         "s=1 w=B s_(conflict_copy_2026-12-31)=A w_(conflict_copy_2026-12-31)=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Folders> kept;
        // An underscore in the table stands for a space in a folder name:
        // `w_(conflict_copy_2026-12-30)` is read as `w (conflict copy 2026-12-30)`.
        for (const char* version : c.kept)
            kept.push_back(N(QByteArray(version).replace('_', ' ')));
        const Folders mine = N(QByteArray(c.mine).replace('_', ' '));
        const Folders theirs = N(QByteArray(c.theirs).replace('_', ' '));
        const std::optional<size_t> chosen = ChooseAncestor(kept, mine, theirs);
        EXPECT_EQ(chosen ? int(*chosen) : -1, c.chosen);
        // The date ends up in the name of a folder kept twice, hence 2026-12-31 in the expected
        // results. Without an ancestor, a folder that differs cannot be told from one changed on
        // one side only, so the last case keeps both `s` and `w` twice.
        const CopyMerge merge = MergeConflictCopy(mine, theirs, QDate(2026, 12, 31), {},
                                                  chosen ? std::optional(kept[*chosen]) : std::nullopt);
        EXPECT_EQ(Show(merge.folders), c.merged);
        EXPECT_EQ(merge.report.withAncestor, chosen.has_value());
    }
}

// The base of a save's merge with a file changed since this session last read or wrote it (`last`), and
// the merge against it.
TEST(MergeAncestor, TheSaveMergesAgainstWhatTheFileGrewFrom) {
    const struct {
        const char* what;
        const char* last;
        std::vector<const char*> older; // kept here no later than `last`, newest first, `last` among them
        const char* mine;
        const char* theirs;
        // Decides when distance cannot: in the third and fifth cases the other file is 2 away from
        // both the last save and the fork. With false the last save is the base, with true the
        // fork.
        bool lastBeside; // a conflict copy of the last save lies beside the notebook
        const char* base;
        const char* merged;
    } cases[] = {
        {"the file grew from the last save",
         "s=A w=1",
         {"s=A w=1", "s=1 w=1"},
         "s=A w=1 n=N",
         "s=A w=B",
         false,
         "s=A w=1",
         "s=A w=B n=N"},
        {"a deletion over the last save is one",
         "s=A d=1",
         {"s=A d=1", "s=1 d=1"},
         "s=A d=1",
         "s=A",
         false,
         "s=A d=1",
         "s=A"},
        {"an edit over the last save's edit, as near to the fork: still over the last save",
         "s=A w=1",
         {"s=A w=1", "s=1 w=1"},
         "s=A w=M",
         "s=B w=1",
         false,
         "s=A w=1",
         "s=B w=M"},
        {"a sibling of the last save: the fork",
         "s=A w=1",
         {"s=A w=1", "s=1 w=1"},
         "s=AB w=1",
         "s=1 w=B",
         true,
         "s=1 w=1",
         "s=AB w=B"},
        {"a sibling of the last save that changed the same folder: kept twice",
         "s=A",
         {"s=A", "s=1"},
         "s=AB g=G",
         "s=B",
         true,
         "s=1",
         "s=AB g=G s_(changed_elsewhere)=B"},
        {"nothing else kept: the last save",
         "s=A w=1",
         {"s=A w=1"},
         "s=AB w=1",
         "s=1 w=B",
         true,
         "s=A w=1",
         "s=AB w=B s_(changed_elsewhere)=1"},
    };
    const auto n = [](const char* written) { return N(QByteArray(written).replace('_', ' ')); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Folders> older;
        for (const char* version : c.older)
            older.push_back(n(version));
        // `mine` plays no part in the choice; only the file's present folders are weighed against
        // what was kept.
        const Folders base = ChooseSaveBase(n(c.last), older, n(c.theirs), c.lastBeside);
        EXPECT_EQ(Show(base), c.base);
        // The base decides what counts as a change on both sides. In the third case the fork `s=1
        // w=1` would make `s` look changed here (A) and there (B) and keep it twice; over the last
        // save only the file changed it, so B simply wins.
        EXPECT_EQ(Show(MergeFolders(base, n(c.mine), n(c.theirs)).toFolders()), c.merged);
    }
}

TEST(MergeAncestor, OnlyVersionsKeptBeforeTheCopyWasWrittenCount) {
    QTemporaryDir home;
    // Set before the store is made, so that data placed by this variable goes into the temporary
    // folder and not into the user's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString notebook = home.filePath(QStringLiteral("Zelvo.zlv"));
    const QDateTime t0 = QDateTime(QDate(2026, 12, 31), QTime(10, 0), Qt::UTC);
    QDateTime now = t0;
    // The clock reads `now` by reference, so each assignment to `now` below dates the keeps that
    // follow it.
    VersionStore store(notebook, qint64(1) << 30, [&] { return now; });
    ASSERT_FALSE(store.keep(EncodeNotebook(N("s=old"), {}), VersionMoment::Read));
    now = t0.addSecs(60);
    ASSERT_FALSE(store.keep(EncodeNotebook(N("s=replaced"), {}), VersionMoment::Replaced));
    now = t0.addSecs(120);
    ASSERT_FALSE(store.keep(EncodeNotebook(N("s=read"), {}), VersionMoment::Read));
    // Starts with an empty line, as an empty notebook does, but has text after it. It must be left
    // out of the list, not appear as "(none)".
    ASSERT_FALSE(store.keep("\r\nnot a notebook of this password", VersionMoment::Read));
    const auto texts = [&](const QDateTime& before) {
        QByteArray out;
        // Joins the first folder's text of each version in the order returned, newest first. The
        // check for an empty version guards `front()`, and trimming drops the line break that
        // stored text ends with.
        for (const Folders& version : KeptVersions(notebook, {}, {}, before))
            out +=
                (out.isEmpty() ? "" : " ") + (version.empty() ? QByteArray("(none)") : version.front().text.trimmed());
        return out;
    };
    EXPECT_EQ(texts(t0.addSecs(200)), "read replaced old");
    // Written just before a save replaced the file (the save keeps it a moment later): it counts.
    EXPECT_EQ(texts(t0.addSecs(60).addMSecs(-300)), "replaced old");
    // One second before the version read at 120 s, which therefore does not count yet.
    EXPECT_EQ(texts(t0.addSecs(119)), "replaced old");
    // The limit is exclusive for a version that was read: one kept at exactly `t0` is not before
    // `t0`.
    EXPECT_EQ(texts(t0), "");
    // Kept again later (read again, or replaced by a save): it was here from its first keep all the same.
    now = t0.addSecs(300);
    ASSERT_FALSE(store.keep(EncodeNotebook(N("s=old"), {}), VersionMoment::Replaced));
    EXPECT_EQ(texts(t0.addSecs(30)), "old");
    // The first keep decides whether a version counts, the latest one where it stands: "old", kept
    // at 0 s and again at 300 s, passes the limit of 200 s and still comes first.
    EXPECT_EQ(texts(t0.addSecs(200)), "old read replaced");
    // The environment belongs to the whole process; left set, the variable would lead later tests
    // to a folder that is deleted with `home`.
    qunsetenv("XDG_DATA_HOME");
}
