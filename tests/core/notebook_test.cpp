#include "core/notebook.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo::core;

namespace {

class NotebookTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("n.zlv"));
    const Folders folders{{"One", "1\r\n"}, {"Two", "2\r\n\r\n"}};

    void write(const QByteArray& bytes) const {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    QByteArray read() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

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

TEST(NotebookFormat, StoredFormIsWhatReadingBackASaveGives) {
    const std::unique_ptr<NotebookFormat> format = DetectFormat({});
    const Folders cases[] = {
        {},
        {{"Ideas", "a"}},                                  // the last line gains its line end
        {{"Tabs\there", "a\tb\r\nc\rd\r\n\r\n"}},          // TAB as spaces, a lone CR ends a line
        {{"ctl\x01", "x\x02y\r\n"}, {"", ""}, {"e", "\r\n"}}, // control bytes as spaces, empty name and text
    };
    for (const Folders& folders : cases)
        for (const QByteArray& password : {QByteArray(), QByteArray("pw")}) {
            const QByteArray image = format->encode(folders, password);
            // An empty notebook is written the same with and without a password, and needs none.
            const std::optional<Folders> read = format->unlock(image, format->needsPassword(image) ? password : "");
            ASSERT_TRUE(read);
            EXPECT_EQ(format->storedForm(folders), *read);
            EXPECT_EQ(format->storedForm(*read), *read) << "already stored folders stay as they are";
        }
}
