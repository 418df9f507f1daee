// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook.h"
#include "core/version_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zelvo::core;

namespace {

const QDateTime kNow = QDateTime(QDate(2026, 12, 31), QTime(12, 0), Qt::UTC);

class VersionStoreTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    QString notebook = home.filePath(QStringLiteral("n.zlv"));
    QDateTime now = kNow;
    VersionStore::Clock clock = [this] { return now; };

    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    void write(const QByteArray& bytes) const {
        QFile f(notebook);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray bytesOf(const VersionStore& store, const Version& version) { return store.read(version).bytes; }
};

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

// The rule, by the age of each version (newest first) and the size limit.
TEST(VersionsToKeep, ThinsByAgeThenBySize) {
    constexpr qint64 kMin = 60, kHour = 3600, kDay = 24 * kHour;
    const struct {
        const char* what;
        std::vector<qint64> agesSecs;
        qint64 limit;
        std::vector<bool> keep;
    } cases[] = {
        {"every version of the last hour", {0, 5 * kMin, 59 * kMin}, 1000, {true, true, true}},
        // kNow is noon: 1 h and 3 h ago are the same day as the newest, 13 h ago is the day before.
        {"one a day after the first hour",
         {0, kHour, 3 * kHour, 13 * kHour, 14 * kHour},
         1000,
         {true, false, false, true, false}},
        {"the newest of a day stays while older ones go",
         {2 * kHour, 3 * kHour, 26 * kHour},
         1000,
         {true, false, true}},
        {"one a week beyond 30 days",
         {31 * kDay, 32 * kDay, 38 * kDay, 40 * kDay, 60 * kDay},
         1000,
         {true, false, true, false, true}},
        {"within the size limit, newest first", {0, kMin, 2 * kMin, 3 * kMin}, 250, {true, true, false, false}},
        {"one too big ends the list", {0, kMin, 2 * kMin}, 150, {true, false, false}},
        {"0 keeps none", {0, kMin}, 0, {false, false}},
    };
    for (const auto& c : cases) {
        std::vector<VersionAge> ages;
        for (const qint64 age : c.agesSecs)
            ages.push_back({kNow.addSecs(-age), 100});
        EXPECT_EQ(VersionsToKeep(ages, kNow, c.limit), c.keep) << c.what;
    }
}

// Versions are the bytes as given, private, listed newest first, never twice the same bytes, and the
// thinning runs by the store's clock.
TEST_F(VersionStoreTest, KeepsListsReadsAndThins) {
    VersionStore store(notebook, 1 << 20, clock);
    ASSERT_FALSE(store.keep("first", VersionMoment::Read));
    now = now.addSecs(60);
    ASSERT_FALSE(store.keep("second", VersionMoment::Written));
    now = now.addSecs(60);
    ASSERT_FALSE(store.keep("first", VersionMoment::Replaced)); // kept already: now the newest

    std::vector<Version> versions = store.list();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].number, 1);
    EXPECT_EQ(bytesOf(store, versions[0]), "first");
    EXPECT_EQ(versions[0].kept, now);
    EXPECT_EQ(versions[0].moment, VersionMoment::Read);
    EXPECT_EQ(versions[0].size, 5);
    EXPECT_EQ(bytesOf(store, versions[1]), "second");
    EXPECT_EQ(versions[1].moment, VersionMoment::Written);
    EXPECT_EQ(store.find(versions[1].hash)->path, versions[1].path);
    EXPECT_EQ(modeOf(store.folder()), 0700u);
    EXPECT_EQ(modeOf(versions[0].path), 0600u);

    // Two days on, both are of one day: the newer stays, and a record that went with the older goes too.
    QFile record(store.metadataPath(versions[1]));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.close();
    now = now.addDays(2);
    ASSERT_FALSE(store.keep("third", VersionMoment::Replaced));
    versions = store.list();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(bytesOf(store, versions[0]), "third");
    EXPECT_EQ(bytesOf(store, versions[1]), "first");
    EXPECT_FALSE(record.exists());
}

TEST(VersionStore, NamesTheFormatOfAVersion) {
    EXPECT_EQ(VersionStore::formatOf(EncodeNotebook({{"A", "a\r\n"}}, {})), QStringLiteral("plain"));
    EXPECT_EQ(VersionStore::formatOf(EncodeNotebook({{"A", "a\r\n"}, {"B", "b\r\n"}}, "pw")), QStringLiteral("legacy"));
}

// Each save keeps what it writes and the file it replaces (read, replaced without being read, or changed by
// another program meanwhile) exactly as it was, the same bytes once; 0 keeps nothing.
TEST_F(VersionStoreTest, EverySaveKeepsWhatItWritesAndTheFileItReplaces) {
    const Folders first{{"A", "a\r\n"}}, second{{"A", "a\r\n"}, {"B", "b\r\n"}};
    const Folders outside{{"A", "a\r\n"}, {"B", "b\r\n"}, {"C", "c\r\n"}};
    Notebook session;
    session.open(notebook);
    ASSERT_FALSE(session.save(first));
    ASSERT_EQ(VersionStore(notebook).list().size(), 1u);
    const QByteArray firstImage = EncodeNotebook(first, {});
    QThread::msleep(2); // versions are told apart by the millisecond they were kept
    ASSERT_FALSE(session.save(second));
    EXPECT_FALSE(session.versionProblem());

    write(EncodeNotebook(outside, {})); // another program
    const ino_t outsideInode = inodeOf(notebook);
    QThread::msleep(2);
    ASSERT_FALSE(session.save({{"A", "a\r\n"}, {"B", "b\r\n"}, {"D", "d\r\n"}}));
    EXPECT_EQ(inodeOf(VersionStore(notebook).list().at(1).path), outsideInode) << "linked, not copied";
    QThread::msleep(2);
    Notebook replacing;
    replacing.replace(notebook);
    const QByteArray merged = EncodeNotebook(session.folders(), {});
    ASSERT_FALSE(replacing.save(first));

    const VersionStore store(notebook);
    std::vector<QByteArray> kept;
    std::vector<VersionMoment> moments;
    for (const Version& version : store.list()) {
        kept.push_back(bytesOf(store, version));
        moments.push_back(version.moment);
        EXPECT_EQ(modeOf(version.path), 0600u);
    }
    EXPECT_EQ(kept,
              (std::vector<QByteArray>{firstImage, merged, EncodeNotebook(outside, {}), EncodeNotebook(second, {})}));
    using enum VersionMoment;
    EXPECT_EQ(moments, (std::vector<VersionMoment>{Written, Written, Replaced, Written}));
    EXPECT_EQ(modeOf(notebook), 0600u);

    Notebook none;
    none.setVersionsLimit(0);
    none.open(notebook);
    ASSERT_FALSE(none.save(second));
    EXPECT_TRUE(store.list().empty()) << "0 keeps none, and those kept before go";
}

// A notebook opened here is kept as read (once), for the merges to come: with a password and without.
TEST_F(VersionStoreTest, ANotebookOpenedIsKeptAsRead) {
    for (const QByteArray& password : {QByteArray(), QByteArray("pw")}) {
        const QByteArray bytes = EncodeNotebook({{"A", "a\r\n"}, {"B", password + "\r\n"}}, password);
        write(bytes);
        for (int twice = 0; twice < 2; ++twice) {
            Notebook session;
            if (session.open(notebook)) {
                ASSERT_TRUE(session.unlock(password));
            }
        }
        const std::vector<Version> kept = VersionStore(notebook).list();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(bytesOf(VersionStore(notebook), kept.at(0)), bytes) << password.constData();
        EXPECT_EQ(kept.at(0).moment, VersionMoment::Read);
        EXPECT_EQ(kept.size(), password.isEmpty() ? 1u : 2u) << "the same bytes are kept once";
    }
}

// What a save wrote is copied from the file; a file that is no longer what the save wrote (another program
// replaced it at once) is filed under no hash but its own, so it is kept as nothing then.
TEST_F(VersionStoreTest, AWrittenFileIsKeptOnlyAsTheBytesItIs) {
    const QByteArray bytes = EncodeNotebook({{"A", QByteArray(3 << 20, 'a') + "\r\n"}}, {}); // several pieces
    write(bytes);
    VersionStore store(notebook, 64 << 20, clock);
    ASSERT_FALSE(store.keepFile(notebook, VersionMoment::Written, HashBytes("what the save wrote")));
    EXPECT_TRUE(store.list().empty());
    ASSERT_FALSE(store.keepFile(notebook, VersionMoment::Written, HashBytes(bytes)));
    ASSERT_EQ(store.list().size(), 1u);
    EXPECT_EQ(bytesOf(store, store.list().at(0)), bytes);
    EXPECT_EQ(store.list().at(0).moment, VersionMoment::Written);
}

// A notebook larger than the versions may take is saved, and the save says why it kept no version.
TEST_F(VersionStoreTest, ANotebookLargerThanTheVersionsMayTakeIsSavedAndSaysSo) {
    const Folders big{{"A", QByteArray(3 << 20, 'a') + "\r\n"}};
    Notebook session;
    session.setVersionsLimit(1 << 20);
    session.open(notebook);
    ASSERT_FALSE(session.save(big));
    ASSERT_FALSE(session.save({{"B", "b\r\n"}}));
    ASSERT_TRUE(session.versionProblem());
    EXPECT_TRUE(session.versionProblem()->contains(QStringLiteral("more than the 1 MiB")))
        << qPrintable(*session.versionProblem());
    EXPECT_TRUE(VersionStore(notebook).list().empty());
    ASSERT_FALSE(session.save({{"C", "c\r\n"}}));
    EXPECT_FALSE(session.versionProblem()) << "a small file is kept again";
}

// A store that cannot be made never fails the save: the save says why, once, and nothing is lost.
TEST_F(VersionStoreTest, AStoreThatCannotBeMadeNeverFailsTheSave) {
    Notebook session;
    session.open(notebook);
    ASSERT_FALSE(session.save({{"A", "a\r\n"}}));
    QFile blocker(home.filePath(QStringLiteral("data")));
    ASSERT_TRUE(QDir(home.filePath(QStringLiteral("data"))).removeRecursively());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the data folder would be
    blocker.close();
    const Folders next{{"B", "b\r\n"}};
    ASSERT_FALSE(session.save(next));
    EXPECT_TRUE(session.versionProblem());
    Notebook again;
    again.open(notebook);
    EXPECT_EQ(again.folders(), next);
}
