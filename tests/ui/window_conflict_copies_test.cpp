// SPDX-License-Identifier: GPL-3.0-or-later
// Conflict copies that a sync tool leaves beside the data file, through the real main window: merged
// at the start and when one appears, saved, and only then removed; one with another password asks
// for it, one that cannot be read stays and is reported.
#include "core/notebook.h"
#include "window_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zelvo;
using namespace zelvo::test;

namespace {

const QString kSyncthing = QStringLiteral("Zelvo.sync-conflict-20261222-154501-ABCDEF7.zlv");
const QString kNextcloud = QStringLiteral("Zelvo (conflicted copy 2026-12-21 101010).zlv");

// The folders of a notebook file of the program folder, opened with `password`.
core::Folders ReadFolders(const WindowFixture& rig, const QString& name, QByteArrayView password = {}) {
    core::Notebook notebook;
    if (notebook.open(rig.path(name)))
        notebook.unlock(password);
    return notebook.folders();
}

// Records a message box's text, then presses OK.
ModalChain::Step noteAndOk(QString& text) {
    return [&text](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            text = shownText(box);
        pressButton(QMessageBox::Ok)(modal);
    };
}

// A file written beside the notebook shows no box: what was asked or told is not asked or told again.
bool noBoxAfterAChangeBeside(WindowFixture& rig) {
    ModalAnswer unexpected(
        Expected::any(), [](QWidget* m) { m->close(); }, 1500);
    rig.writeFile(rig.path(QStringLiteral("unrelated.txt")), "x");
    QTest::qWait(1600);
    return !unexpected.answered();
}

} // namespace

class WindowConflictCopiesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeLeftoverModals(); }

    void copiesAtStartAreMergedSavedAndRemoved();
    void aCopyThatAppearsIsMergedWithTheUnsavedEdits();
    void aCopyWithAnotherPasswordWaitsForIt();
    void aLockClosesTheCopysPromptAndItComesBackAfterTheUnlock_data();
    void aLockClosesTheCopysPromptAndItComesBackAfterTheUnlock();
    void anUnreadableCopyStaysAndIsReported();
    void aNotebookOpenedElsewhereHasItsCopiesMerged();
    void aLinkedNotebookHasTheCopiesOfItsTargetMerged();
    void manyCopiesAreCountedNotListed();
    void aCutStrongFileAtSaveIsDamagedNotAnotherPassword();
};

void WindowConflictCopiesTest::copiesAtStartAreMergedSavedAndRemoved() {
    WindowFixture rig;
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}, {"Home", "h\r\n"}}), "pw");
    rig.writeNotebook(makeFolders({{"Work", "w changed\r\n"}, {"Home", "h\r\n"}, {"New", "n\r\n"}}), "pw", kSyncthing);
    rig.writeNotebook(makeFolders({{"Home", "h\r\n"}, {"Old", "o\r\n"}}), {}, kNextcloud); // a plain one
    QFile copy(rig.path(kNextcloud)); // the older one, merged first
    QVERIFY(copy.open(QIODevice::ReadWrite) &&
            copy.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    copy.close();
    QString message;
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).then(Expected::any(), noteAndOk(message)).start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(1), rig.w().windowTitle());
    QVERIFY2(message.contains(QStringLiteral("2 conflict copies")), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("2 folders came from the other machines: \"Old\", \"New\".")),
             qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("kept twice: \"Work\" (yours), and the other text as "
                                             "\"Work (conflict copy 2026-12-22)\"")),
             qPrintable(message));
    // Oldest copy first; saved with the notebook's password, and the copies are gone.
    const core::Folders expected = makeFolders({{"Work", "w\r\n"},
                                                {"Home", "h\r\n"},
                                                {"Old", "o\r\n"},
                                                {"Work (conflict copy 2026-12-22)", "w changed\r\n"},
                                                {"New", "n\r\n"}});
    QCOMPARE(ReadFolders(rig, QStringLiteral("Zelvo.zlv"), "pw"), expected);
    QVERIFY(!QFile::exists(rig.path(kSyncthing)));
    QVERIFY(!QFile::exists(rig.path(kNextcloud)));
    QVERIFY(!rig.w().Changed);
    QCOMPARE(rig.names(), QStringList({"Work", "Home", "Old", "Work (conflict copy 2026-12-22)", "New"}));
}

void WindowConflictCopiesTest::aCopyThatAppearsIsMergedWithTheUnsavedEdits() {
    auto rig = WindowFixture::started(makeFolders({{"Work", "w\r\n"}, {"Home", "h\r\n"}}));
    rig->key(Qt::Key_End, Qt::ControlModifier);
    rig->type(QStringLiteral("typed"));
    QVERIFY(rig->w().Changed);
    // This machine's own last save (Work as it was read) with a folder the other machine added: the
    // edit of Work wins, and no conflict folder is made of the text it came from.
    QString message;
    ModalChain chain;
    chain.then(Expected::any(), noteAndOk(message)).start();
    rig->writeNotebook(makeFolders({{"Work", "w\r\n"}, {"Home", "h\r\n"}, {"Extra", "e\r\n"}}), {}, kSyncthing);
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished(), 5000);
    QVERIFY2(message.contains(QStringLiteral("1 folder came from the other machine: \"Extra\".")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("kept twice")), qPrintable(message));
    QCOMPARE(ReadFolders(*rig, QStringLiteral("Zelvo.zlv")),
             makeFolders({{"Work", "w\r\ntyped\r\n"}, {"Home", "h\r\n"}, {"Extra", "e\r\n"}}));
    QVERIFY(!QFile::exists(rig->path(kSyncthing)));
    QVERIFY(!rig->w().Changed);
    QCOMPARE(rig->contents()->toPlainText(), QStringLiteral("w\ntyped"));
}

void WindowConflictCopiesTest::aCopyWithAnotherPasswordWaitsForIt() {
    WindowFixture rig;
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}}));
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}, {"Theirs", "t\r\n"}}), "other", kSyncthing);
    const QByteArray notebook = rig.readData();
    {
        QString why;
        ModalChain chain;
        chain.then(Expected::any(), noteAndOk(why)).then(kPasswordPrompt, answerWithEscape()).start();
        QVERIFY(rig.restart());
        QVERIFY(chain.finished());
        QVERIFY2(why.contains(QStringLiteral("has another password")), qPrintable(why));
        QCOMPARE(chain.titles.at(1), QStringLiteral("Zelvo for windows")); // the password prompt
        QVERIFY(QFile::exists(rig.path(kSyncthing)));
        QCOMPARE(rig.readData(), notebook);
        // Not asked again in this run while the copy stays as it is.
        QVERIFY(noBoxAfterAChangeBeside(rig));
    }
    // The next start asks again; a wrong password, then the right one.
    QString message;
    ModalChain chain;
    chain.then(kPlain, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("wrong")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("other")))
        .then(Expected::any(), noteAndOk(message))
        .start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(2), QStringLiteral("Error"));
    QVERIFY2(message.contains(QStringLiteral("1 folder came from the other machine: \"Theirs\".")),
             qPrintable(message));
    // The password typed for the copy was chosen on the other machine: the merged notes keep it.
    QVERIFY2(message.contains(QStringLiteral("The copy had a new password")), qPrintable(message));
    QCOMPARE(rig.readFile(QStringLiteral("Zelvo.zlv")),
             core::EncodeNotebook(makeFolders({{"Work", "w\r\n"}, {"Theirs", "t\r\n"}}), "other"));
    QCOMPARE(rig.w().password().toByteArray(), QByteArray("other"));
    QVERIFY(!QFile::exists(rig.path(kSyncthing)));
}

void WindowConflictCopiesTest::aLockClosesTheCopysPromptAndItComesBackAfterTheUnlock_data() {
    QTest::addColumn<bool>("idle");
    QTest::newRow("the tray's Lock") << false;
    QTest::newRow("the idle lock") << true;
}

// The window asked for the copy's password by itself: a lock does not wait for that box, and does not
// take the closed prompt for a declined copy.
void WindowConflictCopiesTest::aLockClosesTheCopysPromptAndItComesBackAfterTheUnlock() {
    QFETCH(bool, idle);
    WindowFixture rig;
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}}), "pw");
    if (idle)
        rig.writeSettings("[Zelvo for Windows]\r\nLock after seconds=1\r\n");
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).start();
    QVERIFY(rig.restart());
    QVERIFY(start.finished());
    const QByteArray notebook = rig.readData();

    QPointer<QWidget> prompt;
    ModalChain asked;
    asked.then(kPlain, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt,
              [&](QWidget* modal) {
                  prompt = modal;
                  if (!idle)
                      rig.action("LockMnu")->trigger();
              })
        .start();
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}, {"Theirs", "t\r\n"}}), "other", kSyncthing);
    QTRY_VERIFY_WITH_TIMEOUT(asked.finished(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.w().isLocked(), 5000);
    QVERIFY(prompt.isNull() || !prompt->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!rig.w().isVisible());
    QVERIFY(rig.w().password().isEmpty());
    QCOMPARE(rig.w().store().count(), 0);
    QVERIFY(QFile::exists(rig.path(kSyncthing)));
    QCOMPARE(rig.readData(), notebook);

    QString message;
    ModalChain unlock;
    unlock.then(kPasswordPrompt, typePassword(QStringLiteral("pw")))
        .then(kPlain, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("other")))
        .then(Expected::any(), noteAndOk(message))
        .start();
    rig.w().PostWakeUp();
    QTRY_VERIFY_WITH_TIMEOUT(unlock.finished(), 5000);
    QVERIFY2(message.contains(QStringLiteral("1 folder came from the other machine: \"Theirs\".")),
             qPrintable(message));
    QVERIFY(!rig.w().isLocked());
    QCOMPARE(rig.names(), QStringList({"Work", "Theirs"}));
    QVERIFY(!QFile::exists(rig.path(kSyncthing)));
}

void WindowConflictCopiesTest::anUnreadableCopyStaysAndIsReported() {
    WindowFixture rig;
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}}));
    const QByteArray notebook = rig.readData();
    const QString dangling = rig.path(kSyncthing);
    QVERIFY(QFile::link(rig.path(QStringLiteral("gone.zlv")), dangling));
    const QString pipe = rig.path(kNextcloud);
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QString error;
    ModalChain chain;
    chain.then(Expected::any(), noteAndOk(error)).start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(0), QStringLiteral("Error"));
    QVERIFY2(error.contains(QStringLiteral("could not be read")) && error.contains(QStringLiteral("stays where it is")),
             qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(dangling)) && error.contains(QDir::toNativeSeparators(pipe)),
             qPrintable(error));
    QVERIFY(QFileInfo(dangling).isSymLink());
    QVERIFY(QFileInfo::exists(pipe));
    QCOMPARE(rig.readData(), notebook);
    // Reported once in this run.
    QVERIFY(noBoxAfterAChangeBeside(rig));
}

void WindowConflictCopiesTest::aNotebookOpenedElsewhereHasItsCopiesMerged() {
    auto rig = WindowFixture::started(makeFolders({{"Here", "h\r\n"}}));
    QTemporaryDir elsewhere;
    const QString notebook = elsewhere.filePath(QStringLiteral("Notes.zlv"));
    const QString copy = elsewhere.filePath(QStringLiteral("Notes (conflicted copy 2026-12-21 101010).zlv"));
    WindowFixture::writeFile(notebook, core::EncodeNotebook(makeFolders({{"Work", "w\r\n"}}), {}));
    WindowFixture::writeFile(copy, core::EncodeNotebook(makeFolders({{"Work", "w\r\n"}, {"A", "a\r\n"}}), {}));
    QString first;
    ModalChain chain;
    chain.then(kFileDialog, chooseFile(notebook)).then(Expected::any(), noteAndOk(first)).start();
    QVERIFY(rig->w().OpenDataFile(true));
    QVERIFY(chain.finished());
    QVERIFY2(first.contains(QStringLiteral("1 folder came from the other machine: \"A\".")), qPrintable(first));
    QVERIFY(!QFile::exists(copy));
    // The window now watches the folder of that notebook.
    QString second;
    ModalChain later;
    later.then(Expected::any(), noteAndOk(second)).start();
    const QString dropbox = elsewhere.filePath(QStringLiteral("Notes (Ann's conflicted copy 2026-12-22).zlv"));
    // The other machine's version grew from this notebook as it was read here: it has Work too.
    WindowFixture::writeFile(dropbox, core::EncodeNotebook(makeFolders({{"Work", "w\r\n"}, {"B", "b\r\n"}}), {}));
    QTRY_VERIFY_WITH_TIMEOUT(later.finished(), 5000);
    QVERIFY2(second.contains(QStringLiteral("1 folder came from the other machine: \"B\".")), qPrintable(second));
    QVERIFY(!QFile::exists(dropbox));
    core::Notebook saved;
    saved.open(notebook);
    QCOMPARE(saved.folders(), makeFolders({{"Work", "w\r\n"}, {"A", "a\r\n"}, {"B", "b\r\n"}}));
}

// The data file is a symbolic link into the synced folder: the sync tool leaves its copies beside the
// target, named after it.
void WindowConflictCopiesTest::aLinkedNotebookHasTheCopiesOfItsTargetMerged() {
    QTemporaryDir synced;
    const QString target = synced.filePath(QStringLiteral("Synced.zlv"));
    WindowFixture::writeFile(target, core::EncodeNotebook(makeFolders({{"Work", "w\r\n"}}), {}));
    WindowFixture rig;
    QVERIFY(QFile::link(target, rig.path(QStringLiteral("Zelvo.zlv"))));
    QVERIFY(rig.restart());
    QString message;
    ModalChain chain;
    chain.then(Expected::any(), noteAndOk(message)).start();
    const QString copy = synced.filePath(QStringLiteral("Synced.sync-conflict-20261222-154501-ABCDEF7.zlv"));
    WindowFixture::writeFile(copy, core::EncodeNotebook(makeFolders({{"Work", "other\r\n"}}), {}));
    QTRY_VERIFY_WITH_TIMEOUT(chain.finished(), 5000);
    QVERIFY2(message.contains(QStringLiteral("\"Work (conflict copy 2026-12-22)\"")), qPrintable(message));
    QVERIFY(!QFile::exists(copy));
    QVERIFY(QFileInfo(rig.path(QStringLiteral("Zelvo.zlv"))).isSymLink());
    core::Notebook saved;
    saved.open(target);
    QCOMPARE(saved.folders(), makeFolders({{"Work", "w\r\n"}, {"Work (conflict copy 2026-12-22)", "other\r\n"}}));
}

// 300 copies that each changed the same folder: the box names it once and lists a few of the copies' folders.
void WindowConflictCopiesTest::manyCopiesAreCountedNotListed() {
    WindowFixture rig;
    rig.writeNotebook(makeFolders({{"Work", "w\r\n"}}));
    for (int i = 0; i < 300; ++i)
        rig.writeNotebook(makeFolders({{"Work", QByteArray::number(i) + "\r\n"}}), {},
                          QStringLiteral("Zelvo.sync-conflict-20261222-%1-ABCDEF7.zlv").arg(100000 + i));
    QString message;
    ModalChain chain;
    chain.then(Expected::any(), noteAndOk(message)).start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QVERIFY2(message.contains(QStringLiteral("300 conflict copies")), qPrintable(message));
    QCOMPARE(message.count(QStringLiteral("\"Work\"")), 1);
    QVERIFY2(message.contains(QStringLiteral(", and 295 more.")), qPrintable(message));
    QVERIFY2(message.count(QLatin1Char('\n')) < 10, qPrintable(message));
    QCOMPARE(rig.names().size(), 301);
}

// Unsaved edits, and another program cuts the strong file (its salt and limits are the ones read): the save
// says that the file was changed or damaged, and asks for no other password.
void WindowConflictCopiesTest::aCutStrongFileAtSaveIsDamagedNotAnotherPassword() {
    WindowFixture rig;
    core::Notebook strong;
    strong.replace(rig.dataPath());
    strong.setPassword("pw");
    strong.setFormat(core::NotebookFormat::Kind::Strong);
    QVERIFY(!strong.save(makeFolders({{"Work", "w\r\n"}})));
    ModalChain prompt;
    prompt.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).start();
    QVERIFY(rig.restart());
    QVERIFY(prompt.finished());
    rig.activate();
    rig.key(Qt::Key_End, Qt::ControlModifier);
    rig.type(QStringLiteral("typed"));
    const QByteArray cut = rig.readData().chopped(5);
    rig.writeData(cut);
    QString message;
    ModalChain chain;
    chain.then(Expected::any(), noteAndOk(message)).then(Expected::any(), [](QWidget* m) { m->close(); }).start();
    QVERIFY(!rig.w().SaveBtnClick());
    QCOMPARE(chain.answered(), 1); // no prompt for another password
    QVERIFY2(message.contains(QStringLiteral("changed or damaged")), qPrintable(message));
    QVERIFY2(!message.contains(QStringLiteral("password")), qPrintable(message));
    QCOMPARE(rig.readData(), cut);
    QVERIFY(rig.w().Changed);
}

QTEST_MAIN(WindowConflictCopiesTest)
#include "window_conflict_copies_test.moc"
