// SPDX-License-Identifier: GPL-3.0-or-later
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

TEST(ConflictCopies, WithoutAnAncestorMergeKeepsEveryFolderOfBoth) {
    const QDate day(2026, 12, 22);
    struct Case {
        const char* what;
        Folders notebook;
        Folders copy;
        Folders merged;
        int came;
        int keptTwice;
        Folders known = {};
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
        {"a copy's folder merged again stays one name",
         {{"w", "1"}, {"w (conflict copy 2026-12-20)", "2"}},
         {{"w", "1"}, {"w (conflict copy 2026-12-20)", "3"}},
         {{"w", "1"}, {"w (conflict copy 2026-12-20)", "2"}, {"w (conflict copy 2026-12-22)", "3"}},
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
        {"what the notebook was when read is no conflict: the edit here wins",
         {{"a", "edited"}},
         {{"a", "1"}, {"b", "2"}},
         {{"a", "edited"}},
         0,
         0,
         {{"a", "1"}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        const CopyMerge merge = MergeConflictCopy(c.notebook, c.copy, day, c.known);
        EXPECT_EQ(merge.folders, c.merged) << c.what;
        EXPECT_EQ(merge.report.came.size(), c.came) << c.what;
        EXPECT_EQ(merge.report.keptTwice.size(), c.keptTwice) << c.what;
        EXPECT_EQ(merge.report.copies.size(), c.keptTwice) << c.what;
        EXPECT_FALSE(merge.report.withAncestor) << c.what;
    }
}

TEST(ConflictCopies, WithAnAncestorOnlyAFolderChangedOnBothSidesIsKeptTwice) {
    const Folders ancestor = {{"Shopping", "milk"}, {"Work", "call"}, {"Old", "x"}};
    const Folders mine = {{"Shopping", "milk, eggs"}, {"Work", "call"}, {"Old", "x"}};
    const Folders copy = {{"Shopping", "milk"}, {"Work", "call Ann"}};
    const CopyMerge merge = MergeConflictCopy(mine, copy, QDate(2026, 12, 31), {}, ancestor);
    EXPECT_EQ(merge.folders, (Folders{{"Shopping", "milk, eggs"}, {"Work", "call Ann"}}));
    EXPECT_EQ(merge.report.came, QList<QByteArray>{"Work"});
    EXPECT_EQ(merge.report.deleted, QList<QByteArray>{"Old"});
    EXPECT_TRUE(merge.report.withAncestor);
    const CopyMerge both =
        MergeConflictCopy({{"Shopping", "milk, eggs"}}, {{"Shopping", "bread"}}, QDate(2026, 12, 31), {}, ancestor);
    EXPECT_EQ(both.folders, (Folders{{"Shopping", "milk, eggs"}, {"Shopping (conflict copy 2026-12-31)", "bread"}}));
}

TEST(ConflictCopies, ACopysDayIsInItsNameElseWhenItWasWritten) {
    QTemporaryDir dir;
    const QString named = dir.filePath(QStringLiteral("Zelvo.sync-conflict-20261222-154501-ABCDEF7.zlv"));
    const QString unnamed = dir.filePath(QStringLiteral("elsewhere.zlv"));
    for (const QString& path : {named, unnamed}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\r\n");
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 11, 5), QTime(12, 0)), QFileDevice::FileModificationTime));
    }
    const QString notebook = dir.filePath(QStringLiteral("Zelvo.zlv"));
    EXPECT_EQ(ConflictCopyDay(notebook, named), QDate(2026, 12, 22));
    EXPECT_EQ(ConflictCopyDay(notebook, unnamed), QDate(2026, 11, 5));
}

} // namespace
