// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery file through the real main window: the unsaved notes written a moment after the typing
// stops, enciphered as the notebook, gone once saved, and offered back at the next start.
#include "core/notebook.h"
#include "core/private_data.h"
#include "core/recovery_file.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace zelvo;
using namespace zelvo::test;

namespace {

// How long a test waits for the write that follows the typing by about 2 s.
constexpr int kWriteWaitMs = 8000;

core::Folders OpenFolders(const QString& path, QByteArrayView password = {}) {
    core::Notebook notebook;
    if (notebook.open(path))
        notebook.unlock(password);
    return notebook.folders();
}

// The first folder's text of a notebook file; empty when it does not open.
QByteArray FirstText(const QString& path, QByteArrayView password = {}) {
    const core::Folders folders = OpenFolders(path, password);
    return folders.empty() ? QByteArray() : folders.front().text;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t ModeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The notebook's files put aside, dated, in its private folder.
QStringList PutAsideFiles(const QString& notebook) {
    const QDir dir(core::NotebookDataDir(notebook));
    QStringList files;
    for (const QString& name : dir.entryList({QStringLiteral("unsaved-*.zlv")}, QDir::Files))
        files << dir.filePath(name);
    return files;
}

// A file written as another run's recovery file would be.
void WriteRecovery(const QString& notebook, const core::Folders& folders, QByteArrayView password) {
    core::RecoveryWriter writer;
    core::RecoverySnapshot snapshot;
    snapshot.notebookPath = notebook;
    snapshot.folders = folders;
    snapshot.password = core::SecretBytes(password);
    std::optional<QString> problem = QStringLiteral("not written");
    writer.write(std::move(snapshot), [&](std::optional<QString> p) { problem = std::move(p); });
    writer.wait();
    QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
}

} // namespace

class WindowRecoveryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_home; // the user's data folder, where the recovery files go

private Q_SLOTS:
    void initTestCase() { qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path())); }
    void cleanup() { closeLeftoverModals(); }

    // Typed, then a moment later in the recovery file, enciphered with the notebook's password and nowhere
    // beside the notebook; the save removes it, and nothing is written while nothing changed.
    void theUnsavedNotesAreKeptUntilTheSave() {
        WindowFixture rig;
        rig.writeNotebook(kThree, "pw");
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw")));
        chain.start();
        QVERIFY(rig.start());
        const QString recovery = core::RecoveryFilePath(rig.dataPath());
        rig.type(QStringLiteral("secret words "));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recovery), kWriteWaitMs);
        QTRY_COMPARE(FirstText(recovery, "pw"), QByteArray("secret words first\r\n"));
        QVERIFY(!ReadBytes(recovery).contains("secret"));
        QCOMPARE(ModeOf(recovery), mode_t(0600));
        QCOMPARE(ModeOf(QFileInfo(recovery).path()), mode_t(0700));
        QCOMPARE(QDir(rig.dir.path()).entryList({QStringLiteral("Zelvo.zlv*")}), QStringList{"Zelvo.zlv"});

        QVERIFY(rig.w().SaveBtnClick());
        QTRY_VERIFY(!QFileInfo::exists(recovery));
        QTest::qWait(3000);
        QVERIFY2(!QFileInfo::exists(recovery), "nothing changed since the save");
    }

    // At the next start: Yes brings the notes back as unsaved changes; No puts the file aside, dated, and
    // leaves the notebook as it was.
    void theNextStartOffersThemBack_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void theNextStartOffersThemBack() {
        QFETCH(bool, yes);
        WindowFixture rig;
        rig.writeNotebook(kThree);
        QVERIFY(rig.start());
        rig.type(QStringLiteral("typed "));
        const QString recovery = core::RecoveryFilePath(rig.dataPath());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(recovery), kWriteWaitMs);
        rig.window.reset(); // the program is gone without a word
        const QByteArray notebook = rig.readData();

        ModalChain chain;
        QString question;
        chain.then(kConfirm, inspect(
                                 [&](QWidget* modal) {
                                     question = shownText(qobject_cast<QMessageBox*>(modal));
                                     QCOMPARE(qobject_cast<QMessageBox*>(modal)->defaultButton(),
                                              qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Yes));
                                 },
                                 pressButton(yes ? QMessageBox::Yes : QMessageBox::No)));
        if (!yes)
            chain.then(kPlain, pressButton(QMessageBox::Ok)); // where the file was put aside
        chain.start();
        QVERIFY(rig.restart());
        QTRY_VERIFY(chain.finished());
        QVERIFY2(question.contains(QStringLiteral("without saving")), qPrintable(question));
        QCOMPARE(rig.readData(), notebook);
        if (yes) {
            QVERIFY(rig.w().Changed);
            QCOMPARE(rig.contents()->toPlainText(), QStringLiteral("typed first\n"));
            QCOMPARE(rig.names(), (QStringList{"One", "Two", "Three"}));
        } else {
            QVERIFY(!rig.w().Changed);
            QCOMPARE(rig.contents()->toPlainText(), QStringLiteral("first\n"));
            QVERIFY(!QFileInfo::exists(recovery));
            const QStringList aside = PutAsideFiles(rig.dataPath());
            QCOMPARE(aside.size(), 1);
            QCOMPARE(FirstText(aside.front()), QByteArray("typed first\r\n"));
        }
    }

    // A notebook written after the run that left the recovery file (a sync tool brought another machine's
    // save) is no ancestor of the unsaved notes: they are offered all the same, and what the notebook
    // gained since stays, each side's text of a folder that both changed is kept.
    void aNotebookWrittenSinceKeepsWhatItGained() {
        WindowFixture rig;
        rig.writeNotebook(kThree);
        WriteRecovery(rig.dataPath(), makeFolders({{"One", "typed first\r\n"}, {"Two", "second\r\n"}}), {});
        QTest::qWait(50); // the notebook newer, as the file system's clock counts
        rig.writeNotebook(makeFolders(
            {{"One", "first\r\n"}, {"Two", "second\r\n"}, {"Three", "third\r\n"}, {"Added", "from elsewhere\r\n"}}));
        ModalChain chain;
        chain.then(kConfirm, pressButton(QMessageBox::Yes));
        chain.start();
        QVERIFY(rig.restart());
        QTRY_VERIFY(chain.finished());
        QVERIFY(rig.w().Changed);
        QCOMPARE(rig.names(), (QStringList{"One", "Two", "Three", "Added", "One (recovered)"}));
        QCOMPARE(rig.storedText(4), QByteArray("typed first\r\n"));
    }

    // A recovery file with another password than the notebook's (changed with Ctrl+P before the end) asks
    // for that password, as a conflict copy does.
    void aRecoveryFileWithAnotherPasswordAsksForIt() {
        WindowFixture rig;
        rig.writeNotebook(kThree);
        const core::Folders unsaved = makeFolders({{"One", "first\r\n"}, {"New", "new\r\n"}});
        QTest::qWait(50); // newer than the notebook, as the file system's clock counts
        WriteRecovery(rig.dataPath(), unsaved, "other");
        ModalChain chain;
        chain.then(kPlain, pressButton(QMessageBox::Ok))
            .then(kPasswordPrompt, typePassword(QStringLiteral("other")))
            .then(kConfirm, pressButton(QMessageBox::Yes));
        chain.start();
        QVERIFY(rig.restart());
        QTRY_VERIFY(chain.finished());
        QVERIFY(rig.w().Changed);
        QCOMPARE(rig.names(), (QStringList{"One", "New"}));
    }

    // The notes that the end of a session could not save, left beside the notebook, are offered the same way
    // and put aside once brought back.
    void notesLeftAtTheSessionsEndAreOffered() {
        WindowFixture rig;
        rig.writeNotebook(kThree);
        const QString left = rig.path(QStringLiteral("Zelvo.zlv.unsaved-20261231-120000"));
        QTest::qWait(50); // newer than the notebook, as the file system's clock counts
        WindowFixture::writeFile(left, core::EncodeNotebook(makeFolders({{"One", "rescued\r\n"}}), {}));
        ModalChain chain;
        chain.then(kConfirm, pressButton(QMessageBox::Yes));
        chain.start();
        QVERIFY(rig.restart());
        QTRY_VERIFY(chain.finished());
        QCOMPARE(rig.names(), QStringList{"One"});
        QCOMPARE(rig.storedText(0), QByteArray("rescued\r\n"));
        QVERIFY(rig.w().Changed);
        QVERIFY(!QFileInfo::exists(left));
        QCOMPARE(PutAsideFiles(rig.dataPath()).size(), 1);
    }
};

QTEST_MAIN(WindowRecoveryTest)
#include "window_recovery_test.moc"
