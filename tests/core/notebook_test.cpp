// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook.h"
#include "core/private_data.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelvo::core;

namespace {

class NotebookTest : public ::testing::Test {
protected:
    // What the sessions remember of the notebooks goes below the test's own folder.
    NotebookTest() { qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data")))); }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("n.zlv"));
    const Folders folders{{"One", "1\r\n"}, {"Two", "2\r\n\r\n"}};

    void write(const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray read(const QString& file) const {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray read() const { return read(path); }
    void link(const QString& name) const {
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(name).constData()), 0);
    }
};

// Whether another holder is kept from the lock of `notebook` (and its name when it is), as zelvo-cli finds it.
bool heldElsewhere(const QString& notebook, QString* owner = nullptr) {
    const FileLock probe = LockNotebook(notebook, QStringLiteral("probe"));
    if (owner)
        *owner = probe.owner();
    return probe.state() == FileLock::State::Busy;
}

ino_t inode(const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST_F(NotebookTest, MissingFileIsANewEmptyNotebookThatTheFirstSaveCreates) {
    Notebook notebook;
    EXPECT_FALSE(notebook.open(path));
    EXPECT_EQ(notebook.readStatus(), ReadStatus::Missing);
    EXPECT_TRUE(notebook.isUnlocked());
    EXPECT_TRUE(notebook.folders().empty());
    EXPECT_FALSE(notebook.overwriteNeedsConfirmation());
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_EQ(read(), EncodeNotebook(folders, {}));
}

TEST_F(NotebookTest, PlainNotebookOpensWithoutPassword) {
    write(EncodeNotebook(folders, {}));
    Notebook notebook;
    EXPECT_FALSE(notebook.open(path));
    EXPECT_EQ(notebook.folders(), folders);
    EXPECT_TRUE(notebook.password().isEmpty());
    EXPECT_FALSE(notebook.unlock("secret")) << "only the empty password opens a plain notebook";
    EXPECT_TRUE(notebook.unlock({}));
    EXPECT_EQ(notebook.folders(), folders);
}

TEST_F(NotebookTest, EncipheredNotebookOpensWithItsPasswordAndIsSavedWithIt) {
    write(EncodeNotebook(folders, "secret"));
    Notebook notebook;
    ASSERT_TRUE(notebook.open(path));
    EXPECT_FALSE(notebook.isUnlocked());
    EXPECT_TRUE(notebook.folders().empty());
    EXPECT_TRUE(notebook.save(folders)) << "nothing is written before the unlock";
    EXPECT_FALSE(notebook.unlock("wrong"));
    EXPECT_FALSE(notebook.unlock({}));
    ASSERT_TRUE(notebook.unlock("secret"));
    EXPECT_EQ(notebook.folders(), folders);
    EXPECT_EQ(notebook.password(), QByteArray("secret"));
    // Unlocked, the notebook no longer holds the file's bytes: trying a password changes nothing.
    EXPECT_FALSE(notebook.unlock("wrong"));
    EXPECT_TRUE(notebook.unlock("secret"));
    EXPECT_EQ(notebook.folders(), folders);

    const Folders edited{{"Two", "2\r\n"}, {"One", "1\r\n"}};
    ASSERT_FALSE(notebook.save(edited));
    EXPECT_EQ(read(), EncodeNotebook(edited, "secret"));
    EXPECT_EQ(notebook.folders(), edited);

    notebook.setPassword("other");
    ASSERT_FALSE(notebook.save(edited));
    Notebook again;
    ASSERT_TRUE(again.open(path));
    EXPECT_FALSE(again.unlock("secret"));
    ASSERT_TRUE(again.unlock("other"));
    EXPECT_EQ(again.folders(), edited);

    notebook.setPassword({});
    ASSERT_FALSE(notebook.save(edited));
    EXPECT_EQ(read(), EncodeNotebook(edited, {}));
}

TEST_F(NotebookTest, LockForgetsPasswordAndFoldersUntilUnlockedAgain) {
    write(EncodeNotebook(folders, "secret"));
    Notebook notebook;
    notebook.open(path);
    ASSERT_TRUE(notebook.unlock("secret"));
    notebook.lock();
    EXPECT_FALSE(notebook.isUnlocked());
    EXPECT_TRUE(notebook.password().isEmpty());
    EXPECT_TRUE(notebook.folders().empty());
    const auto refused = notebook.save(folders);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->path, path);
    EXPECT_EQ(read(), EncodeNotebook(folders, "secret"));
    EXPECT_FALSE(notebook.unlock("wrong"));
    ASSERT_TRUE(notebook.unlock("secret"));
    EXPECT_EQ(notebook.folders(), folders);
}

TEST_F(NotebookTest, FileNotReadWholeIsSavedOverOnlyAfterConsent) {
    Notebook notebook;
    EXPECT_FALSE(notebook.open(dir.path())); // a folder: exists, cannot be read
    EXPECT_EQ(notebook.readStatus(), ReadStatus::CannotOpen);
    EXPECT_FALSE(notebook.readReason().isEmpty());
    ASSERT_TRUE(notebook.overwriteNeedsConfirmation());
    const auto refused = notebook.save(folders);
    ASSERT_TRUE(refused);
    notebook.confirmOverwrite();
    const auto failed = notebook.save(folders); // now tried: a folder cannot be replaced by a file
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->reason, refused->reason);
}

TEST_F(NotebookTest, ReplaceWritesOverWhateverIsThere) {
    write("not a notebook at all\x1a and more");
    Notebook notebook;
    notebook.replace(path);
    EXPECT_TRUE(notebook.folders().empty());
    notebook.setPassword("pw");
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_EQ(read(), EncodeNotebook(folders, "pw"));
}

// A session that writes a notebook holds its lock from before the read until it goes.
TEST_F(NotebookTest, AWritingSessionHoldsTheLockOfItsFile) {
    write(EncodeNotebook(folders, "pw"));
    const QString other = dir.filePath(QStringLiteral("other.zlv"));
    {
        Notebook session;
        EXPECT_FALSE(heldElsewhere(path)) << "a session that only reads holds none";
        ASSERT_TRUE(session.holdLock(path, QStringLiteral("zelvo")).held());
        QString owner;
        EXPECT_TRUE(heldElsewhere(path, &owner));
        EXPECT_EQ(owner, QStringLiteral("zelvo (process %1)").arg(::getpid()));
        Notebook second;
        EXPECT_EQ(second.holdLock(path, QStringLiteral("zelvo-cli")).state(), FileLock::State::Busy);
        EXPECT_TRUE(session.holdsLock(path) && !second.holdsLock(path));

        // Read, unlocked, saved, locked, replaced, taken again: all the same file, the same lock.
        ASSERT_TRUE(session.open(path));
        ASSERT_TRUE(session.unlock("pw"));
        ASSERT_FALSE(session.save(folders));
        session.lock();
        session.replace(path);
        EXPECT_TRUE(session.holdLock(path, QStringLiteral("zelvo")).held());
        EXPECT_TRUE(session.holdsLock(path));
        EXPECT_TRUE(heldElsewhere(path));

        // Another file: the lock of the first goes with it.
        session.open(other);
        EXPECT_FALSE(session.holdsLock(path));
        EXPECT_FALSE(heldElsewhere(path));
        ASSERT_TRUE(session.holdLock(other, QStringLiteral("zelvo")).held());
        EXPECT_TRUE(heldElsewhere(other));
    }
    EXPECT_FALSE(heldElsewhere(other)) << "let go when the session goes";
}

// The window opens the next notebook in a session of its own (a password prompt that may be cancelled)
// and then goes on with it.
TEST_F(NotebookTest, GoingOnWithTheNextSessionKeepsOrMovesTheLock) {
    write(EncodeNotebook(folders, {}));
    const QString other = dir.filePath(QStringLiteral("other.zlv"));
    struct Case {
        const char* what;
        bool sameFile;
        bool nextLocks; // the next session took the lock of its file
        bool goesOn;    // false: the next session was dropped (the prompt cancelled)
        bool firstHeld;
        bool otherHeld;
    };
    for (const Case& c : {Case{"the same file read again", true, false, true, true, false},
                          Case{"another file, its lock taken", false, true, true, false, true},
                          Case{"another file, the prompt cancelled", false, true, false, true, false},
                          Case{"another file that could not be locked", false, false, true, false, false}}) {
        SCOPED_TRACE(c.what);
        Notebook current;
        ASSERT_TRUE(current.holdLock(path, QStringLiteral("zelvo")).held());
        current.open(path);
        const QString file = c.sameFile ? path : other;
        {
            Notebook next;
            if (c.nextLocks) {
                ASSERT_TRUE(next.holdLock(file, QStringLiteral("zelvo")).held());
            }
            next.open(file);
            if (c.goesOn)
                current.continueWith(std::move(next));
        }
        EXPECT_EQ(current.path(), c.goesOn ? file : path);
        EXPECT_EQ(heldElsewhere(path), c.firstHeld);
        EXPECT_EQ(heldElsewhere(other), c.otherHeld);
        EXPECT_EQ(current.holdsLock(current.path()), c.sameFile || c.nextLocks);
    }
}

// A save puts a new file under the notebook's name, so the other names of a file with several hard
// links keep the old notes: asked first, like a file not read whole.
TEST_F(NotebookTest, AFileWithOtherNamesIsSavedOverOnlyAfterConsent) {
    write(EncodeNotebook(folders, {}));
    const QByteArray before = read();
    Notebook notebook;
    notebook.open(path);
    EXPECT_FALSE(notebook.hardLinksNeedConfirmation()) << "one name";
    const QString backup = dir.filePath(QStringLiteral("backup.zlv"));
    link(backup); // after the read: the file as it is at the save counts
    const std::optional<QString> why = notebook.hardLinksNeedConfirmation();
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->contains(QStringLiteral("2 hard links"))) << why->toStdString();
    EXPECT_FALSE(notebook.overwriteNeedsConfirmation()) << "it was read whole";

    const Folders edited{{"One", "edited\r\n"}};
    const auto refused = notebook.save(edited);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->path, path);
    EXPECT_TRUE(refused->reason.startsWith(*why)) << refused->reason.toStdString();
    EXPECT_EQ(read(), before);
    EXPECT_EQ(inode(path), inode(backup)) << "still one file";

    notebook.confirmOverwrite();
    ASSERT_FALSE(notebook.save(edited));
    EXPECT_EQ(read(), EncodeNotebook(edited, {}));
    EXPECT_EQ(read(backup), before) << "the other name keeps the old notes";
    EXPECT_FALSE(notebook.hardLinksNeedConfirmation()) << "the name has a file of its own now";

    // A consent is for the one save it was given for, even one that was refused for another reason.
    link(dir.filePath(QStringLiteral("third.zlv")));
    notebook.confirmOverwrite();
    notebook.lock();
    EXPECT_TRUE(notebook.save(folders)) << "locked";
    ASSERT_TRUE(notebook.unlock({}));
    EXPECT_TRUE(notebook.save(folders));
    EXPECT_EQ(read(), EncodeNotebook(edited, {}));
}

TEST_F(NotebookTest, OneConsentCoversEveryReasonAndReplacingNeedsNone) {
    write(EncodeNotebook(folders, {}) + "\x1a[Lost]\r\n l\r\n");
    link(dir.filePath(QStringLiteral("backup.zlv")));
    Notebook notebook;
    notebook.open(path);
    EXPECT_TRUE(notebook.overwriteNeedsConfirmation());
    EXPECT_TRUE(notebook.hardLinksNeedConfirmation());
    EXPECT_TRUE(notebook.save(folders));
    notebook.confirmOverwrite();
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_EQ(read(), EncodeNotebook(folders, {}));

    link(dir.filePath(QStringLiteral("third.zlv")));
    Notebook replaced;
    replaced.replace(path);
    EXPECT_FALSE(replaced.hardLinksNeedConfirmation()) << "it replaces whatever the file is";
    EXPECT_FALSE(replaced.save(folders));
}

TEST(NotebookFormat, StoredFormIsWhatReadingBackASaveGives) {
    const std::unique_ptr<NotebookFormat> format = DetectFormat({});
    const Folders cases[] = {
        {},
        {{"Ideas", "a"}},                                     // the last line gains its line end
        {{"Tabs\there", "a\tb\r\nc\rd\r\n\r\n"}},             // TAB as spaces, a lone CR ends a line
        {{"ctl\x01", "x\x02y\r\n"}, {"", ""}, {"e", "\r\n"}}, // control bytes as spaces, empty name and text
    };
    for (const Folders& folders : cases)
        for (const QByteArray& password : {QByteArray(), QByteArray("pw")}) {
            const QByteArray image = EncodeNotebook(folders, password);
            // An empty notebook is written the same with and without a password, and needs none.
            std::optional<DecodedNotebook> read = format->unlock(image, password);
            if (!read)
                read = format->unlock(image, {});
            ASSERT_TRUE(read);
            EXPECT_EQ(format->storedForm(folders), read->folders);
            EXPECT_EQ(format->storedForm(read->folders), read->folders) << "already stored folders stay as they are";
        }
}

namespace {

// Another program's save of the notebook: a new file renamed over the old one, as sync tools and
// zelvo-cli write.
void ReplaceByRename(const QString& path, const QByteArray& bytes) {
    const QString temp = path + QStringLiteral(".other");
    QFile f(temp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    ASSERT_EQ(std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()), 0);
}

} // namespace

TEST_F(NotebookTest, SaveOverAnUnchangedOrOnlyTouchedFileMergesNothing) {
    write(EncodeNotebook(folders, {}));
    Notebook notebook;
    notebook.open(path);
    EXPECT_FALSE(notebook.changedOnDisk());
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_FALSE(notebook.lastMerge());
    EXPECT_FALSE(notebook.changedOnDisk()) << "its own save is no change";

    ReplaceByRename(path, EncodeNotebook(folders, {})); // the same bytes in a new file
    EXPECT_FALSE(notebook.changedOnDisk());
    const Folders mine{{"One", "1 edited\r\n"}, {"Two", "2\r\n\r\n"}};
    ASSERT_FALSE(notebook.save(mine));
    EXPECT_FALSE(notebook.lastMerge());
    EXPECT_EQ(read(), EncodeNotebook(mine, {}));
}

TEST_F(NotebookTest, FileChangedElsewhereIsMergedAtTheSave) {
    write(EncodeNotebook(folders, "pw"));
    Notebook notebook;
    notebook.open(path);
    ASSERT_TRUE(notebook.unlock("pw"));
    ReplaceByRename(path, EncodeNotebook({{"One", "1\r\n"}, {"Two", "2 from elsewhere\r\n"}, {"New", "n\r\n"}}, "pw"));
    EXPECT_TRUE(notebook.changedOnDisk());

    const Folders mine{{"One", "1 edited here\r\n"}, {"Two", "2\r\n\r\n"}};
    ASSERT_FALSE(notebook.save(mine));
    ASSERT_TRUE(notebook.lastMerge());
    EXPECT_EQ(notebook.lastMerge()->fromTheirs(), 2);
    const Folders merged{{"One", "1 edited here\r\n"}, {"Two", "2 from elsewhere\r\n"}, {"New", "n\r\n"}};
    EXPECT_EQ(read(), EncodeNotebook(merged, "pw"));
    EXPECT_EQ(notebook.folders(), merged);
    EXPECT_FALSE(notebook.changedOnDisk());

    ASSERT_FALSE(notebook.save(merged));
    EXPECT_FALSE(notebook.lastMerge()) << "the merge was the base of the next save";
}

// The file under an open session was replaced by a sibling of its last save (the sync tool kept another
// machine's save under the notebook's name, and this one's beside it): merged against the version both grew
// from, which this machine kept, not against the last save, whose edits the file never undid.
TEST_F(NotebookTest, AFileThatDidNotGrowFromTheLastSaveIsMergedAgainstTheFork) {
    const Folders fork{{"Shopping", "milk\r\n"}, {"Work", "call\r\n"}};
    write(EncodeNotebook(fork, "pw"));
    Notebook notebook;
    notebook.open(path);
    ASSERT_TRUE(notebook.unlock("pw"));
    ASSERT_FALSE(notebook.save({{"Shopping", "milk\r\neggs\r\n"}, {"Work", "call\r\n"}}));
    QThread::msleep(2); // versions are told apart by the millisecond they were kept
    ReplaceByRename(path, EncodeNotebook({{"Shopping", "milk\r\n"}, {"Work", "call\r\nreport\r\n"}}, "pw"));

    ASSERT_FALSE(notebook.save({{"Shopping", "milk\r\neggs\r\nbread\r\n"}, {"Work", "call\r\n"}}));
    const Folders merged{{"Shopping", "milk\r\neggs\r\nbread\r\n"}, {"Work", "call\r\nreport\r\n"}};
    EXPECT_EQ(notebook.folders(), merged);
    ASSERT_TRUE(notebook.lastMerge());
    EXPECT_EQ(notebook.lastMerge()->fromTheirs(), 1);

    // A file that grew from the last save: a deletion there is one.
    QThread::msleep(2);
    ReplaceByRename(path, EncodeNotebook({merged[0]}, "pw"));
    ASSERT_FALSE(notebook.save(merged));
    EXPECT_EQ(notebook.folders(), Folders{merged[0]});
    const std::vector<Version> versions = VersionStore(path).list();
    ASSERT_FALSE(versions.empty());
    EXPECT_EQ(VersionStore(path).read(versions.front()).bytes, read()) << "what a save wrote is kept";
}

// Three machines' saves apart from one fork: this one's (written here first), the one that kept the
// notebook's name, and a second copy. The copy's ancestor is the fork, however the notes took in this
// machine's own copy before it: weighed against those, this machine's save would look like the ancestor.
TEST_F(NotebookTest, ACopysAncestorIsWeighedAgainstTheNotebookNotTheNotesMergedSince) {
    const Folders fork{{"S", "1\r\n"}, {"W", "1\r\n"}};
    write(EncodeNotebook(fork, {}));
    Notebook here;
    here.open(path);
    ASSERT_FALSE(here.save({{"S", "eggs\r\n"}, {"W", "1\r\n"}}));
    QThread::msleep(2);
    ReplaceByRename(path, EncodeNotebook({{"S", "1\r\n"}, {"W", "report\r\n"}}, {}));
    Notebook named;
    named.open(path);
    const Folders copy{{"S", "bread\r\n"}, {"W", "1\r\n"}};
    EXPECT_EQ(named.commonAncestor(copy, QDateTime::currentDateTimeUtc().addSecs(5), {}), fork);
    EXPECT_EQ(here.commonAncestor({{"S", "eggs\r\n"}, {"W", "1\r\n"}}, QDateTime::currentDateTimeUtc(), {}),
              (Folders{{"S", "eggs\r\n"}, {"W", "1\r\n"}}))
        << "a copy of what the session wrote is what its notes grew from";
}

// A notebook opened damaged is saved over only after consent; a file that another program left damaged
// is never merged, for what it lacks would count as deleted there: the save fails and leaves it.
TEST_F(NotebookTest, DamagedFilesAreNeitherSavedOverUnaskedNorMerged) {
    const Folders six{{"A", "1\r\n2\r\n"}, {"B", "3\r\n4\r\n"}, {"C", "5\r\n"}};
    const QByteArray cut = EncodeNotebook(six, "pw").chopped(4); // the last line cut inside
    write(cut);
    Notebook notebook;
    ASSERT_TRUE(notebook.open(path));
    ASSERT_TRUE(notebook.unlock("pw"));
    EXPECT_EQ(notebook.damagedAtLine(), std::optional<qsizetype>(8));
    EXPECT_EQ(notebook.folders(), (Folders{{"A", "1\r\n2\r\n"}, {"B", "3\r\n4\r\n"}, {"C", ""}}));
    EXPECT_TRUE(notebook.overwriteNeedsConfirmation());
    EXPECT_TRUE(notebook.save(six));
    EXPECT_EQ(read(), cut);
    notebook.confirmOverwrite();
    ASSERT_FALSE(notebook.save(six));
    EXPECT_FALSE(notebook.damagedAtLine());
    EXPECT_EQ(read(), EncodeNotebook(six, "pw"));

    ReplaceByRename(path, cut);
    const auto refused = notebook.save(six);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->reason.contains(QStringLiteral("damaged at line 8"))) << refused->reason.toStdString();
    EXPECT_EQ(read(), cut);
}

TEST_F(NotebookTest, WhatASaveChangesInATextIsNoChangeOfIt) {
    // A TAB is stored as spaces: the folder read back differs from the one saved, yet it is unchanged.
    Notebook notebook;
    notebook.open(path);
    const Folders mine{{"Tab", "a\tb"}, {"Other", "o\r\n"}};
    ASSERT_FALSE(notebook.save(mine));
    ReplaceByRename(path, EncodeNotebook({{"Tab", "new\r\n"}, {"Other", "o\r\n"}}, {}));
    ASSERT_FALSE(notebook.save(mine));
    ASSERT_TRUE(notebook.lastMerge());
    EXPECT_TRUE(notebook.lastMerge()->keptTwice.isEmpty());
    EXPECT_EQ(notebook.folders(), (Folders{{"Tab", "new\r\n"}, {"Other", "o\r\n"}}));
}

// A folder that neither side changed is merged as the caller gave it, not as the file stores it: the window
// gets back its own text and has nothing to refill, and the next merge's base is what the caller holds.
TEST_F(NotebookTest, AnUnchangedFolderComesOutOfAMergeAsTheCallerGaveIt) {
    Notebook notebook;
    notebook.open(path);
    const Folders mine{{"Kept", "abc"}, {"Other", "o\r\n"}};
    ASSERT_FALSE(notebook.save(mine));
    ReplaceByRename(path, EncodeNotebook({{"Kept", "abc\r\n"}, {"Other", "changed\r\n"}}, {}));
    ASSERT_FALSE(notebook.save(mine));
    ASSERT_TRUE(notebook.lastMerge());
    EXPECT_EQ(notebook.lastMerge()->toFolders(), (Folders{{"Kept", "abc"}, {"Other", "changed\r\n"}}));
    EXPECT_EQ(notebook.folders(), (Folders{{"Kept", "abc"}, {"Other", "changed\r\n"}}));
}

TEST_F(NotebookTest, FileChangedToAnotherPasswordAsksForIt) {
    const struct {
        const char* what;
        QByteArray mine;   // the notebook's password
        QByteArray theirs; // the changed file's
        bool canAsk;
        std::vector<std::optional<QByteArray>> answers;
        bool saved;
        int asked;
        QByteArray written;  // the password the merge is saved with: the newer one, typed for the file
        bool weaker = false; // the file has no password now: a copy to add from, kept twice where it differs
    } cases[] = {
        {"same password: no question", "pw", "pw", true, {}, true, 0, "pw"},
        {"another password, given", "pw", "new", true, {QByteArray("new")}, true, 1, "new"},
        {"a wrong one first, then the right one",
         "pw",
         "new",
         true,
         {QByteArray("bad"), QByteArray("new")},
         true,
         2,
         "new"},
        {"declined", "pw", "new", true, {std::nullopt}, false, 1, "pw"},
        {"no one to ask", "pw", "new", false, {}, false, 0, "pw"},
        {"a password where there was none", "", "new", true, {QByteArray("new")}, true, 1, "new"},
        // A plain file is never adopted for an enciphered notebook without asking, nor taken as a base.
        {"no password any more", "pw", "", true, {}, true, 0, "pw", true},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data-%1").arg(++row))));
        write(EncodeNotebook(folders, c.mine));
        Notebook notebook;
        notebook.open(path);
        if (notebook.needsPassword()) {
            ASSERT_TRUE(notebook.unlock(c.mine));
        }
        const QByteArray changed = EncodeNotebook({{"One", "1\r\n"}, {"Two", "2 elsewhere\r\n"}}, c.theirs);
        ReplaceByRename(path, changed);

        size_t asked = 0;
        std::vector<bool> agains;
        const Notebook::PasswordPrompt prompt = [&](bool again) -> std::optional<QByteArray> {
            agains.push_back(again);
            return asked < c.answers.size() ? c.answers[asked++] : std::nullopt;
        };
        const Folders mine{{"One", "1 here\r\n"}, {"Two", "2\r\n\r\n"}};
        const auto error = notebook.save(mine, c.canAsk ? prompt : nullptr);
        EXPECT_EQ(!error, c.saved);
        EXPECT_EQ(int(agains.size()), c.asked);
        for (size_t i = 0; i < agains.size(); ++i)
            EXPECT_EQ(agains[i], i > 0);
        EXPECT_EQ(notebook.password(), c.written);
        EXPECT_EQ(notebook.passwordFromFile(), c.written != c.mine);
        if (c.saved && c.weaker) {
            EXPECT_EQ(read(), EncodeNotebook({{"One", "1 here\r\n"},
                                              {"Two", "2\r\n\r\n"},
                                              {"One (changed elsewhere)", "1\r\n"},
                                              {"Two (changed elsewhere)", "2 elsewhere\r\n"}},
                                             c.written));
        } else if (c.saved) {
            EXPECT_EQ(read(), EncodeNotebook({{"One", "1 here\r\n"}, {"Two", "2 elsewhere\r\n"}}, c.written));
            // The next save goes on with that password, asking nothing.
            ASSERT_FALSE(notebook.save(mine, nullptr));
            EXPECT_EQ(read(), EncodeNotebook(mine, c.written));
        } else {
            EXPECT_EQ(read(), changed) << "refused: the file is as the other program left it";
            EXPECT_FALSE(error->reason.isEmpty());
        }
    }
}

TEST_F(NotebookTest, FileDeletedElsewhereIsWrittenAgain) {
    write(EncodeNotebook(folders, {}));
    Notebook notebook;
    notebook.open(path);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(notebook.changedOnDisk());
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_FALSE(notebook.lastMerge());
    EXPECT_EQ(read(), EncodeNotebook(folders, {}));
}

TEST_F(NotebookTest, FileMadeElsewhereBeforeTheFirstSaveIsMergedIn) {
    Notebook notebook;
    notebook.open(path); // none yet
    write(EncodeNotebook({{"Theirs", "t\r\n"}}, {}));
    ASSERT_FALSE(notebook.save({{"Mine", "m\r\n"}}));
    EXPECT_EQ(read(), EncodeNotebook({{"Mine", "m\r\n"}, {"Theirs", "t\r\n"}}, {}));
}

TEST_F(NotebookTest, ReplaceDoesNotLookAtTheFile) {
    Notebook notebook;
    notebook.replace(path);
    write(EncodeNotebook({{"Theirs", "t\r\n"}}, "other"));
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_FALSE(notebook.lastMerge());
    EXPECT_EQ(read(), EncodeNotebook(folders, {}));
}

// The strong format behind the session: chosen by the file, kept by saves, changed only by a choice.
TEST_F(NotebookTest, StrongFormatIsDetectedKeptAndChosen) {
    using Kind = NotebookFormat::Kind;
    Notebook created;
    created.replace(path);
    created.setPassword("secret");
    created.setFormat(Kind::Strong);
    ASSERT_FALSE(created.save(folders));
    const QByteArray first = read();
    ASSERT_TRUE(strong::LooksStrong(first));

    Notebook notebook;
    ASSERT_TRUE(notebook.open(path));
    EXPECT_EQ(notebook.format(), Kind::Strong);
    EXPECT_FALSE(notebook.unlock({}));
    EXPECT_FALSE(notebook.unlock("Secret"));
    ASSERT_TRUE(notebook.unlock("secret"));
    EXPECT_EQ(notebook.folders(), folders);

    // A save keeps the format and the key (same salt), with a fresh nonce.
    Folders more = folders;
    more.push_back({"Three", "3\r\n"});
    ASSERT_FALSE(notebook.save(more));
    const QByteArray second = read();
    const auto h1 = strong::ParseHeader(first), h2 = strong::ParseHeader(second);
    ASSERT_TRUE(h1 && h2);
    EXPECT_EQ(h1->salt, h2->salt);
    EXPECT_NE(h1->nonce, h2->nonce);

    // Another password derives a new key; the change check and the merge read the strong file as well.
    notebook.setPassword("other");
    ASSERT_FALSE(notebook.save(more));
    EXPECT_NE(strong::ParseHeader(read())->salt, h1->salt);
    Notebook elsewhere;
    ASSERT_TRUE(elsewhere.open(path));
    ASSERT_TRUE(elsewhere.unlock("other"));
    Folders theirs = more;
    theirs.push_back({"Theirs", "t\r\n"});
    ASSERT_FALSE(elsewhere.save(theirs));
    Folders mine = more;
    mine[0].text = "changed\r\n";
    ASSERT_FALSE(notebook.save(mine));
    ASSERT_TRUE(notebook.lastMerge());
    notebook.lock();
    ASSERT_TRUE(notebook.unlock("other"));
    ASSERT_EQ(notebook.folders().size(), 4u);
    EXPECT_EQ(notebook.folders()[0].text, QByteArray("changed\r\n"));
    EXPECT_EQ(notebook.folders()[3].name, QByteArray("Theirs"));

    // Back to the legacy format, then no password: a plain legacy file.
    notebook.setFormat(Kind::Legacy);
    ASSERT_FALSE(notebook.save(notebook.folders()));
    EXPECT_FALSE(strong::LooksStrong(read()));
    EXPECT_TRUE(UnlockNotebook(read(), "other"));
    notebook.setFormat(Kind::Strong);
    notebook.setPassword({});
    ASSERT_FALSE(notebook.save(notebook.folders()));
    EXPECT_TRUE(UnlockNotebook(read(), {}));
    EXPECT_EQ(notebook.format(), Kind::Legacy);
}

TEST_F(NotebookTest, ChangedOrCutStrongFileDoesNotOpen) {
    Notebook created;
    created.replace(path);
    created.setPassword("secret");
    created.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(created.save(folders));
    const QByteArray good = read();
    QByteArray changed = good;
    changed[changed.size() - 20] ^= 1;
    for (const QByteArray& bad : {changed, good.first(good.size() - 1)}) {
        write(bad);
        Notebook notebook;
        ASSERT_TRUE(notebook.open(path));
        EXPECT_FALSE(notebook.unlock("secret"));
        EXPECT_TRUE(notebook.folders().empty());
    }
}

// Every save of a strong notebook counts on from the file it replaces; a file of the first strong
// version (no counter) opens and is written in the current one.
TEST_F(NotebookTest, StrongSavesCountOnFromTheFileTheyReplace) {
    write(QByteArray::fromHex("015A656C766F2D7374726F6E67010200030000000000000000000010000000000001020304050607"
                              "08090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20212223242526271FABA939B657F9F96D"
                              "7343A9CF781D051D4620F24D36519F7C1DB2F61DD9BB"));
    const auto counterOnDisk = [&] { return strong::ParseHeader(read())->saveCounter; };
    Notebook notebook;
    ASSERT_TRUE(notebook.open(path));
    ASSERT_TRUE(notebook.unlock("secret"));
    EXPECT_EQ(notebook.saveCounter(), 0u);
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_EQ(strong::ParseHeader(read())->version, strong::kVersion);
    EXPECT_EQ(counterOnDisk(), 1u);
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_EQ(notebook.saveCounter(), 2u);

    // Another session saves meanwhile: the next save here replaces its file, and counts on from it.
    Notebook elsewhere;
    ASSERT_TRUE(elsewhere.open(path));
    ASSERT_TRUE(elsewhere.unlock("secret"));
    ASSERT_FALSE(elsewhere.save({{"Theirs", "t\r\n"}}));
    EXPECT_EQ(counterOnDisk(), 3u);
    ASSERT_FALSE(notebook.save({{"Mine", "m\r\n"}}));
    ASSERT_TRUE(notebook.lastMerge());
    EXPECT_EQ(counterOnDisk(), 4u);
    notebook.lock();
    EXPECT_EQ(notebook.saveCounter(), 4u);

    // The line format has no counter.
    notebook.replace(path);
    ASSERT_FALSE(notebook.save(folders));
    EXPECT_EQ(notebook.saveCounter(), std::nullopt);
    Notebook created;
    created.replace(path);
    created.setPassword("pw");
    created.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(created.save(folders));
    EXPECT_EQ(counterOnDisk(), 1u);
}

// Two machines that save a strong notebook while apart count their saves from the version they both had:
// the other machine's file, never seen here, is no step back for having been saved fewer times, and merges
// as any other machine's save; a file this machine read or wrote before, put back, is one.
TEST_F(NotebookTest, ALowerSaveCounterIsAStepBackOnlyForAFileSeenHere) {
    Notebook here;
    here.replace(path);
    here.setPassword("pw");
    here.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(here.save(folders));
    const QByteArray both = read(); // saved once: what the other machine starts from
    ASSERT_FALSE(here.save({{"One", "1 here\r\n"}, {"Two", "2\r\n\r\n"}}));
    ASSERT_FALSE(here.save({{"One", "1 here again\r\n"}, {"Two", "2\r\n\r\n"}}));
    EXPECT_EQ(here.saveCounter(), 3u);

    const QString otherPath = dir.filePath(QStringLiteral("other machine/n.zlv"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(otherPath).path()));
    QFile other(otherPath);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    ASSERT_EQ(other.write(both), both.size());
    other.close();
    Notebook elsewhere;
    ASSERT_TRUE(elsewhere.open(otherPath));
    ASSERT_TRUE(elsewhere.unlock("pw"));
    ASSERT_FALSE(elsewhere.save({{"One", "1\r\n"}}));
    EXPECT_EQ(elsewhere.saveCounter(), 2u);

    ReplaceByRename(path, read(otherPath)); // the sync tool brings it
    Notebook next;
    ASSERT_TRUE(next.open(path));
    ASSERT_TRUE(next.unlock("pw"));
    EXPECT_TRUE(next.weakerThanKnown().isEmpty()) << next.weakerThanKnown().join(' ').toStdString();

    ReplaceByRename(path, both); // a file this machine wrote, put back
    Notebook back;
    ASSERT_TRUE(back.open(path));
    ASSERT_TRUE(back.unlock("pw"));
    ASSERT_EQ(back.weakerThanKnown().size(), 1);
    EXPECT_TRUE(back.weakerThanKnown().front().contains(QStringLiteral("saved 1 times")));
}

TEST(NotebookTraits, AFileIsWeakerForEveryWayItProtectsTheNotesLess) {
    using Kind = NotebookFormat::Kind;
    const NotebookTraits plain{Kind::Legacy, false, {}, {}};
    const NotebookTraits legacy{Kind::Legacy, true, {}, {}};
    const NotebookTraits strong{Kind::Strong, true, strong::KdfLimits{3, 256 << 20}, {}};
    const NotebookTraits counted{Kind::Strong, true, strong::KdfLimits{3, 256 << 20}, 7};
    const NotebookTraits cheap{Kind::Strong, true, strong::KdfLimits{1, 8192}, 7};
    const NotebookTraits older{Kind::Strong, true, strong::KdfLimits{3, 256 << 20}, 6};
    const struct {
        NotebookTraits was, now;
        const char* weaker;   // nothing: as strong or stronger
        bool seenHere = true; // the file is one this machine read or wrote before
    } rows[] = {
        {strong, plain, "no password now"},
        {legacy, plain, "no password now"},
        {strong, legacy, "legacy format now"},
        {counted, cheap, "1 pass over 8 KiB, where it took 3 passes over 256 MiB"},
        {counted, older, "saved 6 times, where this computer last saw it saved 7 times"},
        {counted, strong, "saved 0 times"}, // an older version of the format, without the count
        {counted, older, nullptr, false},   // another machine's save, never seen here
        {plain, legacy, nullptr},
        {legacy, strong, nullptr},
        {strong, counted, nullptr},
        {older, counted, nullptr},
        {cheap, counted, nullptr},
        {counted, counted, nullptr},
    };
    for (const auto& row : rows) {
        const QStringList weaker = WeakerThan(row.was, row.now, row.seenHere);
        if (!row.weaker)
            EXPECT_TRUE(weaker.isEmpty()) << weaker.join(' ').toStdString();
        else
            EXPECT_TRUE(weaker.join(' ').contains(QLatin1String(row.weaker))) << weaker.join(' ').toStdString();
    }
}

// What a notebook was is kept in its private folder, never beside it, and outlives the session: a plain
// file put in place of a notebook with a password is weaker for the next session too, is not saved
// over, and once the user takes it, is what the notebook is.
TEST_F(NotebookTest, AWeakerFileIsRecognisedAcrossSessionsAndSavedOverOnlyOnceTaken) {
    write(EncodeNotebook(folders, "pw"));
    {
        Notebook first;
        ASSERT_TRUE(first.open(path));
        ASSERT_TRUE(first.unlock("pw"));
        EXPECT_TRUE(first.weakerThanKnown().isEmpty());
        Notebook window;
        window.continueWith(std::move(first)); // the window goes on with it: remembered
    }
    EXPECT_TRUE(QFile::exists(QDir(NotebookDataDir(path)).filePath(QStringLiteral("traits"))));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("n.zlv")});

    const QByteArray planted = EncodeNotebook({{"One", "planted\r\n"}}, {});
    ReplaceByRename(path, planted);
    Notebook next;
    EXPECT_FALSE(next.open(path));
    EXPECT_TRUE(next.isUnlocked());
    ASSERT_EQ(next.weakerThanKnown().size(), 1);
    EXPECT_TRUE(next.weakerThanKnown().front().contains(QStringLiteral("no password now")));
    const std::optional<FileError> refused = next.save(folders);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->reason.contains(QStringLiteral("less than when it was last seen here")));
    EXPECT_EQ(read(), planted);
    {
        Notebook window; // not taken: not remembered as what the notebook is
        window.continueWith(std::move(next));
    }
    Notebook taken;
    taken.open(path);
    EXPECT_FALSE(taken.weakerThanKnown().isEmpty());
    taken.acceptWeaker();
    EXPECT_TRUE(taken.weakerThanKnown().isEmpty());
    ASSERT_FALSE(taken.save(folders));
    Notebook after;
    after.open(path);
    EXPECT_TRUE(after.weakerThanKnown().isEmpty());
}

// At the save, a changed file that is weaker than the notebook is a copy to add from: nothing is deleted
// on its word, and the notebook keeps its format and password. One read only in part is not merged.
TEST_F(NotebookTest, AWeakerOrPartlyReadChangedFileNeverDeletesAtTheSave) {
    using Kind = NotebookFormat::Kind;
    const Folders three{{"A", "a\r\n"}, {"B", "b\r\n"}, {"C", "c\r\n"}};
    const Folders mine{{"A", "a edited\r\n"}, {"B", "b\r\n"}, {"C", "c\r\n"}};
    const struct {
        const char* name;
        QByteArray password; // of the notebook; none: plain
        Kind format;
        QByteArray planted;
        const char* refusal; // nothing: merged
    } rows[] = {
        {"plain for legacy with a password", "pw", Kind::Legacy, EncodeNotebook({{"A", "a\r\n"}, {"P", "p\r\n"}}, {}),
         nullptr},
        {"legacy for strong", "pw", Kind::Strong, EncodeNotebook({{"A", "a\r\n"}, {"P", "p\r\n"}}, "pw"), nullptr},
        {"an end-of-file mark part-way",
         {},
         Kind::Legacy,
         EncodeNotebook({{"A", "a\r\n"}, {"P", "p\r\n"}}, {}) + "\x1a" + EncodeNotebook({{"B", "b\r\n"}}, {}),
         "cannot be read to its end"},
        {"an empty first line",
         {},
         Kind::Legacy,
         "\r\n" + EncodeNotebook({{"A", "a\r\n"}, {"P", "p\r\n"}}, {}),
         "cannot be read to its end"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path);
        Notebook notebook;
        notebook.open(path);
        notebook.setPassword(row.password);
        notebook.setFormat(row.format);
        ASSERT_FALSE(notebook.save(three));
        const QByteArray saved = read();
        ReplaceByRename(path, row.planted);
        const std::optional<FileError> error = notebook.save(mine);
        if (row.refusal) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(error->reason.contains(QLatin1String(row.refusal))) << error->reason.toStdString();
            EXPECT_EQ(read(), row.planted);
            continue;
        }
        ASSERT_FALSE(error) << error->reason.toStdString();
        EXPECT_FALSE(notebook.lastMergeWeaker().isEmpty());
        ASSERT_TRUE(notebook.lastMerge());
        EXPECT_TRUE(notebook.lastMerge()->deletedInTheirs.isEmpty());
        // Kept twice where the texts differ, as from a conflict copy: the file's text is not trusted over mine.
        EXPECT_EQ(notebook.folders(), (Folders{{"A", "a edited\r\n"},
                                               {"B", "b\r\n"},
                                               {"C", "c\r\n"},
                                               {"A (changed elsewhere)", "a\r\n"},
                                               {"P", "p\r\n"}}));
        EXPECT_EQ(strong::LooksStrong(read()), row.format == Kind::Strong);
        Notebook reread;
        EXPECT_TRUE(reread.open(path)) << "still needs its password";
        EXPECT_TRUE(reread.unlock(row.password));
        EXPECT_TRUE(reread.weakerThanKnown().isEmpty());
        EXPECT_NE(read(), saved);
    }
}

// Another program's save with the password the file was read with merges without asking after the
// password was changed here; one that made the file strong keeps it strong.
TEST_F(NotebookTest, TheChangedFilesPasswordAndStrongFormatAreTakenIntoAccount) {
    using Kind = NotebookFormat::Kind;
    write(EncodeNotebook(folders, "old"));
    Notebook notebook;
    notebook.open(path);
    ASSERT_TRUE(notebook.unlock("old"));
    notebook.setPassword("new");
    ReplaceByRename(path, EncodeNotebook({{"One", "1\r\n"}, {"Two", "2\r\n\r\n"}, {"Three", "3\r\n"}}, "old"));
    const auto never = [](bool) -> std::optional<QByteArray> {
        ADD_FAILURE() << "asked for a password";
        return std::nullopt;
    };
    ASSERT_FALSE(notebook.save(folders, never));
    EXPECT_EQ(read(), EncodeNotebook({{"One", "1\r\n"}, {"Two", "2\r\n\r\n"}, {"Three", "3\r\n"}}, "new"));

    Notebook other; // zelvo-cli passwd --strong meanwhile
    other.open(path);
    ASSERT_TRUE(other.unlock("new"));
    other.setFormat(Kind::Strong);
    ASSERT_FALSE(other.save(other.folders()));
    ASSERT_FALSE(notebook.save(folders, never));
    EXPECT_TRUE(notebook.lastSaveTookStrongFormat());
    EXPECT_EQ(notebook.format(), Kind::Strong);
    EXPECT_TRUE(strong::LooksStrong(read()));
}

// Another session of this machine (zelvo-cli, say) saves while a window has the notebook open: its save
// moves on what this machine knows of the notebook, and the window's file, read before, is no older copy
// put back for that: the window's next save merges as after any other program's change.
TEST_F(NotebookTest, AnotherSaveOfThisMachineLeavesTheOpenSessionFreeToSave) {
    Notebook created;
    created.replace(path);
    created.setPassword("pw");
    created.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(created.save(folders));
    Notebook window;
    ASSERT_TRUE(window.open(path));
    ASSERT_TRUE(window.unlock("pw"));
    {
        Notebook cli;
        ASSERT_TRUE(cli.open(path));
        ASSERT_TRUE(cli.unlock("pw"));
        ASSERT_FALSE(cli.save({{"One", "1\r\n"}, {"Two", "2\r\n\r\n"}, {"Three", "3\r\n"}}));
    }
    EXPECT_TRUE(window.weakerThanKnown().isEmpty()) << window.weakerThanKnown().join(' ').toStdString();
    const std::optional<FileError> error = window.save({{"One", "1 edited\r\n"}, {"Two", "2\r\n\r\n"}});
    ASSERT_FALSE(error) << error->reason.toStdString();
    Notebook after;
    ASSERT_TRUE(after.open(path));
    ASSERT_TRUE(after.unlock("pw"));
    EXPECT_EQ(after.folders(), (Folders{{"One", "1 edited\r\n"}, {"Two", "2\r\n\r\n"}, {"Three", "3\r\n"}}));
}

namespace {

// A strong notebook of `folders` written at `limits` to `path`.
void WriteStrong(const QString& path, const Folders& folders, const strong::KdfLimits& limits) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(strong::Seal(EncodeNotebook(folders, {}), *strong::Key::Create("pw", limits), 1));
}

qint64 MillisecondsOf(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.elapsed();
}

} // namespace

// The header's limits, which anyone who can write the file can set: above the ceiling nothing is derived,
// below the floor the notebook opens with a warning, and choosing the strong format again rewrites them.
TEST_F(NotebookTest, StrongKeyLimitsHaveACeilingAndAFloor) {
    WriteStrong(path, folders, {1, 8192});
    QByteArray costly = read();
    qToLittleEndian(std::uint64_t(64), costly.data() + 16);
    qToLittleEndian(std::uint64_t(2) << 30, costly.data() + 24);
    write(costly);
    Notebook refused;
    ASSERT_TRUE(refused.open(path));
    ASSERT_TRUE(refused.tooCostly());
    EXPECT_TRUE(refused.tooCostly()->startsWith(QLatin1String("the file asks for more memory than Zelvo allows")));
    EXPECT_LT(MillisecondsOf([&] { EXPECT_FALSE(refused.unlock("pw")); }), 1000); // 64 passes over 2 GiB: minutes

    WriteStrong(path, folders, {1, 8192});
    Notebook weak;
    ASSERT_TRUE(weak.open(path));
    EXPECT_FALSE(weak.tooCostly());
    EXPECT_FALSE(weak.weakKey()) << "not before the header is authenticated";
    ASSERT_TRUE(weak.unlock("pw"));
    EXPECT_EQ(weak.folders(), folders);
    ASSERT_TRUE(weak.weakKey());
    EXPECT_TRUE(weak.weakKey()->contains(QLatin1String("1 pass over 8 KiB")));
    // A save keeps the file's limits and salt; the strong format chosen again gets the default ones.
    const auto salt = strong::ParseHeader(read())->salt;
    ASSERT_FALSE(weak.save(folders));
    EXPECT_EQ(strong::ParseHeader(read())->salt, salt);
    weak.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(weak.save(folders));
    const std::optional<strong::Header> header = strong::ParseHeader(read());
    EXPECT_EQ(header->limits, strong::DefaultLimits());
    EXPECT_NE(header->salt, salt);
    EXPECT_FALSE(weak.weakKey());
    // Chosen again at the default limits, the key stays (a key made for a save draws a new salt).
    weak.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(weak.save(folders));
    EXPECT_EQ(strong::ParseHeader(read())->salt, header->salt);
}

// A later save of the same notebook (same password, salt and limits) is opened with the key already derived:
// the reload of a file that another program saved, and the merge at a save, derive nothing.
TEST_F(NotebookTest, AnUnchangedSaltReusesTheKey) {
    WriteStrong(path, folders, {4, 256 << 20}); // a derivation that takes a while
    Notebook notebook;
    ASSERT_TRUE(notebook.open(path));
    const qint64 derivation = MillisecondsOf([&] { ASSERT_TRUE(notebook.unlock("pw")); });
    Notebook elsewhere;
    elsewhere.open(path);
    elsewhere.reuseKeyOf(notebook);
    EXPECT_LT(MillisecondsOf([&] { ASSERT_TRUE(elsewhere.unlock("pw")); }), derivation / 4);
    // Another machine's save with the same password: the same salt and limits, a new nonce.
    const std::optional<strong::Header> header = strong::ParseHeader(read());
    write(strong::Seal(EncodeNotebook({{"Theirs", "t\r\n"}}, {}),
                       *strong::Key::Derive("pw", header->limits, header->salt), 2));

    Notebook reloaded;
    reloaded.open(path);
    reloaded.reuseKeyOf(notebook);
    EXPECT_LT(MillisecondsOf([&] { ASSERT_TRUE(reloaded.unlock("pw")); }), derivation / 4);
    EXPECT_EQ(reloaded.folders(), (Folders{{"Theirs", "t\r\n"}}));
    std::optional<FileError> error;
    EXPECT_LT(MillisecondsOf([&] { error = notebook.save({{"Mine", "m\r\n"}}); }), derivation / 4);
    ASSERT_FALSE(error) << error->reason.toStdString();
    ASSERT_TRUE(notebook.lastMerge());
    // Another password is no reuse: that unlock fails, whatever key is at hand.
    Notebook other;
    other.open(path);
    other.reuseKeyOf(notebook);
    EXPECT_FALSE(other.unlock("px"));
}

// The legacy line cipher takes 32 bytes of a password; a longer one is never cut silently.
TEST_F(NotebookTest, PasswordLengthsOfTheFormats) {
    const QByteArray passphrase(1024, 'w');
    Notebook notebook;
    notebook.replace(path);
    notebook.setPassword(passphrase);
    const std::optional<FileError> refused = notebook.save(folders);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->reason.contains(QLatin1String("at most 32 bytes")));
    EXPECT_FALSE(QFile::exists(path));
    notebook.setFormat(NotebookFormat::Kind::Strong);
    ASSERT_FALSE(notebook.save(folders));
    Notebook opened;
    ASSERT_TRUE(opened.open(path));
    EXPECT_FALSE(opened.unlock(passphrase.left(1023)));
    EXPECT_TRUE(opened.unlock(passphrase));
    write(EncodeNotebook(folders, QByteArray(32, 'p')));
    Notebook legacy;
    ASSERT_TRUE(legacy.open(path));
    EXPECT_FALSE(legacy.unlock(QByteArray(33, 'p'))) << "its first 32 bytes are the password";
    EXPECT_TRUE(legacy.unlock(QByteArray(32, 'p')));
}
