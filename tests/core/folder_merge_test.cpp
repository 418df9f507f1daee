// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folder_merge.h"
#include "folder_tables.h"

#include <gtest/gtest.h>

using namespace zelvo::core;
using zelvo::test::N;

namespace {

// The merge as "name=text/source ...": b both, m mine, t theirs, c theirs' copy.
std::string Show(const FolderMerge& merge) {
    std::string out;
    for (const MergedFolder& f : merge.folders) {
        const char source = "bmtc"[int(f.source)];
        out +=
            (out.empty() ? "" : " ") + f.folder.name.toStdString() + "=" + f.folder.text.toStdString() + "/" + source;
    }
    return out;
}

std::string Join(const QList<QByteArray>& names) { return names.join(',').toStdString(); }

} // namespace

TEST(FolderMerge, EveryRule) {
    const struct {
        const char* rule;
        const char* base;
        const char* mine;
        const char* theirs;
        const char* merged;
        const char* keptTwice;
        const char* deletedInTheirs;
    } cases[] = {
        {"unchanged on both sides", "a=1 b=2", "b=2 a=1", "a=1 b=2", "b=2/b a=1/b", "", ""},
        {"changed in mine only", "a=1 b=2", "a=X b=2", "a=1 b=2", "a=X/m b=2/b", "", ""},
        {"changed in theirs only", "a=1 b=2", "a=1 b=2", "a=1 b=Y", "a=1/b b=Y/t", "", ""},
        {"added in mine", "a=1", "n=new a=1", "a=1", "n=new/m a=1/b", "", ""},
        {"added in theirs, after mine's", "a=1", "a=1", "n=new a=1", "a=1/b n=new/t", "", ""},
        {"deleted in mine, unchanged in theirs", "a=1 b=2", "a=1", "a=1 b=2", "a=1/b", "", ""},
        {"deleted in theirs, unchanged in mine", "a=1 b=2", "b=2 a=1", "a=1", "a=1/b", "", "b"},
        {"deleted in mine, changed in theirs: kept", "a=1 b=2", "a=1", "a=1 b=Y", "a=1/b b=Y/t", "", ""},
        {"deleted in theirs, changed in mine: kept", "a=1 b=2", "b=X a=1", "a=1", "b=X/m a=1/b", "", ""},
        {"deleted in both", "a=1 b=2", "a=1", "a=1", "a=1/b", "", ""},
        {"changed alike in both", "a=1", "a=S", "a=S", "a=S/b", "", ""},
        {"changed differently in both: theirs as a copy", "a=1 b=2", "a=X b=2", "b=2 a=Y",
         "a=X/m b=2/b a (changed elsewhere)=Y/c", "a", ""},
        {"added in both alike", "", "n=same", "n=same", "n=same/b", "", ""},
        {"added in both with other texts", "", "n=X", "n=Y", "n=X/m n (changed elsewhere)=Y/c", "n", ""},
        {"mine's order first, then the new folders in theirs' order", "a=1 b=2 c=3", "c=3 b=X a=1", "p=P b=Y q=Q a=1",
         "b=X/m a=1/b p=P/t b (changed elsewhere)=Y/c q=Q/t", "b", "c"},
        {"a copy's name already taken is numbered", "a=1", "a=X a_(changed_elsewhere)=old",
         "a=Y a_(changed_elsewhere)=old", "a=X/m a (changed elsewhere)=old/b a (changed elsewhere) 2=Y/c", "a", ""},
        {"names used twice pair up by text first, then in order", "d=1 d=2", "d=2 d=X", "d=1 d=2", "d=2/b d=X/m", "",
         ""},
        {"renamed in theirs, changed in mine: one folder, theirs' name, mine's text", "w=1 s=2", "w=X s=2", "s=2 j=1",
         "j=X/m s=2/b", "", ""},
        {"renamed in mine, changed in theirs: one folder, mine's name, theirs' text", "w=1", "j=1", "w=Y", "j=Y/t", "",
         ""},
        {"renamed in theirs and deleted in mine: deleted", "w=1 s=2", "s=2", "s=2 j=1", "s=2/b", "", ""},
        {"a copy of a copy is never named twice over", "a_(changed_elsewhere)=1", "a_(changed_elsewhere)=X",
         "a_(changed_elsewhere)=Y", "a (changed elsewhere)=X/m a (changed elsewhere) 2=Y/c", "a (changed elsewhere)",
         ""},
        {"an empty notebook on disk from a new one", "", "a=1", "", "a=1/m", "", ""},
        {"the window's notebook was never read", "", "", "a=1 b=2", "a=1/t b=2/t", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const FolderMerge merge = MergeFolders(N(c.base), N(c.mine), N(c.theirs));
        EXPECT_EQ(Show(merge), c.merged);
        EXPECT_EQ(Join(merge.keptTwice), c.keptTwice);
        EXPECT_EQ(Join(merge.deletedInTheirs), c.deletedInTheirs);
        int fromTheirs = 0;
        for (const MergedFolder& f : merge.folders)
            fromTheirs += f.source == MergeSource::Theirs || f.source == MergeSource::TheirsCopy;
        EXPECT_EQ(merge.fromTheirs(), fromTheirs);
        EXPECT_EQ(merge.toFolders().size(), merge.folders.size());
        const Folders mine = N(c.mine);
        const Folders theirs = N(c.theirs);
        for (const MergedFolder& f : merge.folders) {
            const bool fromMine = f.source == MergeSource::Both || f.source == MergeSource::Mine;
            const Folder& origin = (fromMine ? mine : theirs).at(size_t(f.index));
            EXPECT_EQ(origin.text, f.folder.text) << "index names the folder it came from";
        }
    }
}

TEST(FolderMerge, NothingOfEitherSideIsLostUnlessDeletedUnchanged) {
    // Every text of mine and of theirs is in the merge, except a folder that one side deleted while
    // the other kept it as it was.
    const Folders base = N("a=1 b=2 c=3 d=4");
    const Folders mine = N("a=A c=3 e=E");
    const Folders theirs = N("a=AA b=B d=4 f=F");
    const Folders merged = MergeFolders(base, mine, theirs).toFolders();
    for (const QByteArray text : {"A", "AA", "B", "E", "F"})
        EXPECT_TRUE(std::any_of(merged.begin(), merged.end(), [&](const Folder& f) { return f.text == text; }))
            << text.toStdString();
    for (const QByteArray text : {"3", "4"})
        EXPECT_FALSE(std::any_of(merged.begin(), merged.end(), [&](const Folder& f) { return f.text == text; }));
}

TEST(FolderMerge, TheReportSaysWhatCameDeletedRenamedAndKeptTwice) {
    const FolderMerge merge = MergeFolders(N("w=1 s=2 d=3 k=4"), N("w=W s=2 d=3 k=K"), N("j=1 s=S k=T n=N"));
    EXPECT_EQ(Show(merge), "j=W/m s=S/t k=K/m k (changed elsewhere)=T/c n=N/t");
    const MergeReport report = merge.report();
    EXPECT_EQ(Join(report.came), "s,n");
    EXPECT_EQ(Join(report.deleted), "d");
    ASSERT_EQ(report.renamed.size(), 1);
    EXPECT_EQ(report.renamed.front(), std::make_pair(QByteArray("w"), QByteArray("j")));
    EXPECT_EQ(Join(report.keptTwice), "k");
    EXPECT_EQ(Join(report.copies), "k (changed elsewhere)");
    EXPECT_TRUE(report.withAncestor);
}

TEST(FolderMerge, KeptTwiceNamesNeverNest) {
    const auto none = [](const QByteArray&) { return false; };
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Work", "Work (conflict copy 2026-12-31)"},
        {"Work (conflict copy 2026-12-30)", "Work (conflict copy 2026-12-31)"},
        {"Work (conflict copy 2026-12-31) 3", "Work (conflict copy 2026-12-31)"},
        {"Work (changed elsewhere) (conflict copy 2026-12-01)", "Work (conflict copy 2026-12-31)"},
        {"Work (conflict copy 12-31)", "Work (conflict copy 12-31) (conflict copy 2026-12-31)"}, // not a suffix of ours
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeptTwiceName(c.name, " (conflict copy 2026-12-31)", none), QByteArray(c.expected)) << c.name;
    const auto first = [](const QByteArray& name) { return name == "Work (conflict copy 2026-12-31)"; };
    EXPECT_EQ(KeptTwiceName("Work (conflict copy 2026-12-31)", " (conflict copy 2026-12-31)", first),
              QByteArray("Work (conflict copy 2026-12-31) 2"));
}

TEST(FolderMerge, CopySuffixIsTheCallers) {
    const FolderMerge merge = MergeFolders(N("a=1"), N("a=X"), N("a=Y"), " (conflict copy 2026-12-22)");
    EXPECT_EQ(Show(merge), "a=X/m a (conflict copy 2026-12-22)=Y/c");
}
