#include "core/conflict_copies.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo::core;

namespace {

TEST(ConflictCopies, NamesOfTheSyncTools) {
    struct Case {
        const char* notebook;
        const char* candidate;
        QDate day; // invalid: not a conflict copy
    };
    const QDate dec22(2026, 12, 22);
    const Case cases[] = {
        {"Zelvo.zlv", "Zelvo.sync-conflict-20261222-154501-ABCDEF7.zlv", dec22},
        {"Zelvo.zlv", "Zelvo (conflicted copy 2026-12-22 154501).zlv", dec22},
        {"Zelvo.zlv", "Zelvo (Ann's conflicted copy 2026-12-22).zlv", dec22},
        {"Zelvo.zlv", "Zelvo (Ann's conflicted copy 2026-12-22 (1)).zlv", dec22},
        {"my notes.v2.zlv", "my notes.v2.sync-conflict-20261222-000000-Z2345QQ.zlv", dec22},
        {"notes", "notes.sync-conflict-20261222-154501-ABCDEF7", dec22},
        {"Zelvo.zlv", "Zelvo.zlv", {}},
        {"Zelvo.zlv", "Other.sync-conflict-20261222-154501-ABCDEF7.zlv", {}},
        {"Zelvo.zlv", "Zelvo.sync-conflict-20261222-154501-ABCDEF7.ini", {}},
        {"Zelvo.zlv", "Zelvo.sync-conflict-20261322-154501-ABCDEF7.zlv", {}}, // month 13
        {"Zelvo.zlv", "Zelvo.sync-conflict-20261222-154501-abcdef7.zlv", {}},
        {"Zelvo.zlv", "Zelvo (conflicted copy 2026-12-22).zlv", {}},
        {"Zelvo.zlv", "Zelvo.zlv.tmp-12345-abcdef", {}},
        {"Zelvo.zlv", "Zelvo2.zlv", {}},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseConflictCopyName(QString::fromUtf8(c.notebook), QString::fromUtf8(c.candidate));
        EXPECT_EQ(parsed.has_value(), c.day.isValid()) << c.candidate;
        if (parsed && c.day.isValid()) {
            EXPECT_EQ(parsed->day, c.day) << c.candidate;
        }
    }
}

// Oldest first, by the time each copy was written: the merges then replay the machines' edits in the order
// they were made. The names sort the other way round here.
TEST(ConflictCopies, FoundBesideTheNotebookOnlyOldestFirst) {
    QTemporaryDir dir;
    const QString base = dir.path() + QStringLiteral("/");
    const QDateTime now = QDateTime::currentDateTime();
    int age = 0;
    for (const char* name : {"Zelvo.zlv", "Zelvo (conflicted copy 2026-12-22 154501).zlv",
                             "Zelvo.sync-conflict-20261221-154501-ABCDEF7.zlv", "Other.zlv", "Zelvo.ini"}) {
        QFile file(base + QString::fromUtf8(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-3600 * ++age), QFileDevice::FileModificationTime));
    }
    const QStringList found = FindConflictCopies(base + QStringLiteral("Zelvo.zlv"));
    EXPECT_EQ(found, (QStringList{base + QStringLiteral("Zelvo.sync-conflict-20261221-154501-ABCDEF7.zlv"),
                                  base + QStringLiteral("Zelvo (conflicted copy 2026-12-22 154501).zlv")}));
}

TEST(ConflictCopies, MergeKeepsEveryFolderOfBoth) {
    const QDate day(2026, 12, 22);
    struct Case {
        const char* what;
        Folders notebook;
        Folders copy;
        Folders merged;
        int added;
        int keptTwice;
    };
    const Case cases[] = {
        {"only in the notebook", {{"a", "1"}}, {}, {{"a", "1"}}, 0, 0},
        {"only in the copy", {{"a", "1"}}, {{"b", "2"}}, {{"a", "1"}, {"b", "2"}}, 1, 0},
        {"same name, same text", {{"a", "1"}}, {{"a", "1"}}, {{"a", "1"}}, 0, 0},
        {"same name, other text",
         {{"a", "1"}},
         {{"a", "2"}},
         {{"a", "1"}, {"a (conflict copy 2026-12-22)", "2"}},
         0,
         1},
        {"merged from the same copy before",
         {{"a", "1"}, {"a (conflict copy 2026-12-22)", "2"}},
         {{"a", "2"}},
         {{"a", "1"}, {"a (conflict copy 2026-12-22)", "2"}},
         0,
         0},
        {"the copy's name taken by another text",
         {{"a", "1"}, {"a (conflict copy 2026-12-22)", "x"}},
         {{"a", "2"}},
         {{"a", "1"}, {"a (conflict copy 2026-12-22)", "x"}, {"a (conflict copy 2026-12-22) 2", "2"}},
         0,
         1},
        {"a name used twice pairs up in order",
         {{"n", "1"}, {"n", "2"}},
         {{"n", "1"}, {"n", "3"}, {"n", "4"}},
         {{"n", "1"}, {"n", "2"}, {"n (conflict copy 2026-12-22)", "3"}, {"n", "4"}},
         1,
         1},
        {"the notebook's order first, then the copy's",
         {{"b", "1"}, {"a", "1"}},
         {{"c", "1"}, {"a", "1"}, {"d", "1"}},
         {{"b", "1"}, {"a", "1"}, {"c", "1"}, {"d", "1"}},
         2,
         0},
    };
    for (const Case& c : cases) {
        const CopyMerge merge = MergeConflictCopy(c.notebook, c.copy, day);
        EXPECT_EQ(merge.folders, c.merged) << c.what;
        EXPECT_EQ(merge.added.size(), c.added) << c.what;
        EXPECT_EQ(merge.keptTwice.size(), c.keptTwice) << c.what;
        EXPECT_EQ(merge.changed(), c.added + c.keptTwice > 0) << c.what;
    }
}

} // namespace
