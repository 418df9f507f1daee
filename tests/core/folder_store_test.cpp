// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folder_store.h"

#include <gtest/gtest.h>

using namespace zelvo::core;

namespace {

FolderStore Store(std::initializer_list<const char*> names) {
    FolderStore store;
    for (const char* name : names)
        store.append(QString::fromUtf8(name), QByteArray(name) + "\r\n");
    return store;
}

std::string Names(const FolderStore& store) {
    std::string out;
    for (int i = 0; i < store.count(); ++i)
        out += (i ? " " : "") + store.name(i).toStdString();
    return out;
}

} // namespace

TEST(FolderStore, MoveToFrontKeepsTheOthersInOrder) {
    const struct {
        int moved;
        const char* order;
    } cases[] = {
        {0, "a b c d"}, // the current folder picked again: nothing moves
        {1, "b a c d"},
        {3, "d a b c"}, // the last moves to the top, all others down by one
    };
    for (const auto& c : cases) {
        FolderStore store = Store({"a", "b", "c", "d"});
        store.moveToFront(c.moved);
        EXPECT_EQ(Names(store), c.order) << "moved " << c.moved;
        for (int i = 0; i < store.count(); ++i)
            EXPECT_EQ(*store.text(i), store.name(i).toUtf8() + "\r\n") << "the text moves with its folder";
    }
}

TEST(FolderStore, LeastRecentIsTheLastFolder) {
    EXPECT_EQ(FolderStore().leastRecent(), -1);
    FolderStore store = Store({"a", "b", "c"});
    EXPECT_EQ(store.leastRecent(), 2);
    // Going to the least recent folder again and again visits every folder in turn.
    std::string visited;
    for (int i = 0; i < 3; ++i) {
        store.moveToFront(store.leastRecent());
        visited += store.name(0).toStdString();
    }
    EXPECT_EQ(visited, "cba");
    EXPECT_EQ(Names(store), "a b c");
}

TEST(FolderStore, DuplicateNamesAreToldApartByPosition) {
    FolderStore store;
    store.append(QStringLiteral("x"), QByteArray("first"));
    store.append(QStringLiteral("x"), QByteArray("second"));
    store.moveToFront(1);
    EXPECT_EQ(*store.text(0), "second");
    EXPECT_EQ(*store.text(1), "first");
    EXPECT_EQ(store.indexOf(QStringLiteral("x")), 0);
    EXPECT_EQ(store.indexOf(QStringLiteral("y")), -1);
}

TEST(FolderStore, FoldersRoundTripWithNoTextAsEmpty) {
    FolderStore store;
    store.assign({{"caf\xc3\xa9", "a\r\n"}, {"", ""}});
    EXPECT_EQ(store.name(0), QStringLiteral(u"café"));
    store.append(QStringLiteral("new"), std::nullopt); // added, never shown: no text yet
    EXPECT_FALSE(store.text(2).has_value());
    EXPECT_EQ(store.toFolders(), (Folders{{"caf\xc3\xa9", "a\r\n"}, {"", ""}, {"new", ""}}));
    store.remove(0);
    store.setName(0, QStringLiteral("renamed"));
    store.setText(1, QByteArray("b"));
    EXPECT_EQ(store.toFolders(), (Folders{{"renamed", ""}, {"new", "b"}}));
    EXPECT_THROW(store.remove(2), std::out_of_range);
    EXPECT_THROW(store.moveToFront(-1), std::out_of_range);
    store.clear();
    EXPECT_TRUE(store.isEmpty());
}
