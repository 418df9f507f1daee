// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's start-up, folder store, load and save, hiding and exit, through the real window.
#include "core/path_rules.h"
#include "core/text_encoding.h"
#include "ui/system_menu.h"
#include "window_fixture.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace zelvo;
using namespace zelvo::test;

namespace {

// While it lives, no file this process writes may grow beyond `bytes`: a write past it fails with
// EFBIG (the signal that would stop the process is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : m_signal(std::signal(SIGXFSZ, SIG_IGN)) {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        const rlimit limit{bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    void (*m_signal)(int);
    rlimit m_previous{};
};

} // namespace

class DravenaLifecycleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    void linkData(const QString& name) const {
        QCOMPARE(::link(QFile::encodeName(f->dataPath()).constData(), QFile::encodeName(f->path(name)).constData()), 0);
    }
    QByteArray firstText() const {
        const core::Folders saved = core::UnlockNotebook(f->readData(), {}).value_or(core::DecodedNotebook{}).folders;
        return saved.empty() ? QByteArray() : saved.front().text;
    }

    WindowFixture& started(const core::Folders& folders = kThree) {
        f = WindowFixture::started(folders);
        return *f;
    }

    // Picks folder i from the open list, as the user does.
    void pick(int i) {
        QComboBox* box = f->folders();
        box->showPopup();
        QAbstractItemView* view = box->view();
        QTRY_VERIFY(view->isVisible());
        const QRect r = view->visualRect(view->model()->index(i, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QTRY_VERIFY(!view->isVisible());
    }

private Q_SLOTS:
    void cleanup() {
        closeLeftoverModals();
        f.reset();
    }

    // ---- Folder store ----

    void mruOrderOnPick_data() {
        QTest::addColumn<int>("picked");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("the current folder") << 0 << QStringList{"One", "Two", "Three"};
        QTest::newRow("the middle one") << 1 << QStringList{"Two", "One", "Three"};
        QTest::newRow("the last one") << 2 << QStringList{"Three", "One", "Two"};
    }
    void mruOrderOnPick() {
        QFETCH(int, picked);
        QFETCH(QStringList, order);
        started();
        f->contents()->selectAll();
        f->type(QStringLiteral("edited"));
        f->folders()->setFocus();
        pick(picked);
        QCOMPARE(f->names(), order);
        QCOMPARE(f->w().CurFolder, 0);
        QCOMPARE(f->folders()->currentIndex(), 0);
        QCOMPARE(f->focused(), f->contents());
        // The text typed went into "One", wherever it now stands; the shown text is the picked folder's.
        QCOMPARE(f->storedText(int(order.indexOf("One"))), QByteArray("edited"));
        const QByteArray expectShown = picked == 0 ? "edited" : kThree[size_t(picked)].text;
        QCOMPARE(core::DisplayToStored(f->contents()->toPlainText()), expectShown);
    }

    void programmaticSelectionIsNoSwitch() {
        started();
        f->folders()->setCurrentIndex(2);
        QApplication::processEvents();
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QCOMPARE(f->contents()->toPlainText(), QStringLiteral("first\n"));
    }

    void changedKeptAcrossSwitches_data() {
        QTest::addColumn<bool>("changed");
        QTest::newRow("unchanged") << false;
        QTest::newRow("changed") << true;
    }
    void changedKeptAcrossSwitches() {
        QFETCH(bool, changed);
        started();
        QVERIFY(!f->w().Changed);
        if (changed)
            f->type(QStringLiteral("x"));
        QCOMPARE(f->w().Changed, changed);
        f->folders()->setFocus();
        pick(2);
        QCOMPARE(f->w().Changed, changed);
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f->w().Changed, changed);
    }

    void emptyNotebook_data() {
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no file") << false << QByteArray();
        QTest::newRow("only CR LF") << true << QByteArray("\r\n");
        QTest::newRow("empty first line, blank lines after it") << true << QByteArray("\r\n\r\n \r\n");
    }
    void emptyNotebook() {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, bytes);
        f = std::make_unique<WindowFixture>();
        if (fileExists)
            f->writeData(bytes);
        QVERIFY(f->start());
        QCOMPARE(f->w().CurFolder, -1);
        QVERIFY(f->w().store().isEmpty());
        QVERIFY(f->contents()->toPlainText().isEmpty());
        QVERIFY(f->folders()->currentText().isEmpty());
        for (const char* name : {"Folders", "Contents", "NameEditBtn", "DeleteBtn", "FindBtn"})
            QVERIFY2(!f->child(name)->isEnabled(), name);
        for (const char* name : {"AddBtn", "SaveBtn", "PasswordBtn", "AboutBtn", "QuitBtn"})
            QVERIFY2(f->child(name)->isEnabled(), name);
        QCOMPARE(f->focused(), f->child("AddBtn"));
        QVERIFY(!f->w().Changed);
        // An empty notebook saved is CR LF alone.
        f->key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f->readData(), QByteArray("\r\n"));
    }

    void noCutAtTheOldLimit_data() {
        QTest::addColumn<int>("length");
        QTest::newRow("64999") << 64999;
        QTest::newRow("65000") << 65000;
        QTest::newRow("200000") << 200000;
    }
    void noCutAtTheOldLimit() {
        QFETCH(int, length);
        started();
        QString text(length, QLatin1Char('z'));
        for (int i = 80; i < length; i += 81)
            text[i] = QLatin1Char('\n');
        f->contents()->setPlainText(text);
        f->key(Qt::Key_Tab, Qt::ControlModifier); // stores "One", shows "Three"
        QCOMPARE(f->storedText(1).size(), core::DisplayToStored(text).size());
        f->key(Qt::Key_S, Qt::ControlModifier);
        WindowFixture again;
        again.writeData(f->readData());
        QVERIFY(again.start());
        again.key(Qt::Key_Tab, Qt::ControlModifier);
        again.key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(again.names().first(), QStringLiteral("One"));
        QString expect = text;
        if (!expect.endsWith(QLatin1Char('\n')))
            expect += QLatin1Char('\n'); // a reload ends the last line
        QCOMPARE(again.contents()->toPlainText(), expect);
    }

    void storingKeepsEveryCharacter() {
        // A no-break space and an accented letter: what is shown is what is kept.
        const QByteArray text = "a\xC2\xA0"
                                "b\r\n\xC3\xA9\r\n";
        started(makeFolders({{"One", text.constData()}, {"Two", ""}}));
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        f->key(Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(f->names().first(), QStringLiteral("One"));
        QCOMPARE(f->storedText(1), QByteArray());
        f->key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(f->storedText(0), text);
        QVERIFY(f->readData().contains("a\xC2\xA0"
                                       "b"));
    }

    // ---- Load and save ----

    void roundTripThroughTheFile_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::newRow("plain") << QByteArray();
        QTest::newRow("enciphered") << QByteArray("secret");
    }
    void roundTripThroughTheFile() {
        QFETCH(QByteArray, password);
        const auto answerPrompt = [&password] {
            return std::make_unique<ModalAnswer>(kPasswordPrompt, [password](QWidget* modal) {
                QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("Pass")), QString::fromLatin1(password));
                clickChild(QStringLiteral("OkBtn"))(modal);
            });
        };
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree, password);
        std::unique_ptr<ModalAnswer> prompt = password.isEmpty() ? nullptr : answerPrompt();
        QVERIFY(f->start());
        QVERIFY(!prompt || prompt->answered());
        QCOMPARE(f->contents()->toPlainText(), QStringLiteral("first\n"));
        QTest::keyClick(f->contents(), Qt::Key_End, Qt::ControlModifier);
        f->type(QStringLiteral("more [x]"));
        f->folders()->setFocus();
        pick(2); // Three, One, Two
        f->type(QStringLiteral("3:"));
        QVERIFY(f->w().Changed);
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!f->w().Changed);
        const core::Folders expect =
            makeFolders({{"Three", "3:third\r\n"}, {"One", "first\r\nmore [x]"}, {"Two", "second\r\n"}});
        QCOMPARE(f->readData(), core::EncodeNotebook(expect, password));

        WindowFixture again;
        again.writeData(f->readData());
        prompt = password.isEmpty() ? nullptr : answerPrompt();
        QVERIFY(again.start());
        QVERIFY(!prompt || prompt->answered());
        QCOMPARE(again.names(), (QStringList{"Three", "One", "Two"}));
        QCOMPARE(again.contents()->toPlainText(), QStringLiteral("3:third\n"));
        QVERIFY(!again.w().Changed);
    }

    void saveButtonsAndMenusSave_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("SaveBtn") << "SaveBtn";
        QTest::newRow("SaveAllMnu") << "SaveAllMnu";
        QTest::newRow("SaveAllMnu2") << "SaveAllMnu2";
    }
    void saveButtonsAndMenusSave() {
        QFETCH(QString, how);
        started();
        f->type(QStringLiteral("x"));
        if (auto* b = f->child<QPushButton>(how.toLatin1().constData()))
            QTest::mouseClick(b, Qt::LeftButton);
        else
            f->action(how.toLatin1().constData())->trigger();
        QVERIFY(f->w().saving()); // in the background: the window goes on
        f->landSave();
        QVERIFY(!f->w().Changed);
        QVERIFY(f->readData().contains(" xfirst"));
    }

    void failedSaveKeepsTheFileAndSaysSo() {
        started();
        const QByteArray before = f->readData();
        // Files this process writes may hold one byte: the temporary file cannot be written (even by root).
        const FileSizeLimit oneByte(1);
        f->type(QStringLiteral("x"));
        ModalAnswer error(kError, pressButton(QMessageBox::Ok));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(error.answered());
        QCOMPARE(error.title(), QStringLiteral("Error"));
        QVERIFY2(error.text().contains(QDir::toNativeSeparators(f->dataPath())), qPrintable(error.text()));
        QVERIFY(f->w().Changed);
        QCOMPARE(f->readData(), before);

        // The exit's "Yes" cannot save either: the program stays rather than lose the notes.
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        ModalAnswer yes(kPlain, [](QWidget* modal) { pressButton(QMessageBox::Yes)(modal); });
        ModalAnswer errorAgain(kError, pressButton(QMessageBox::Ok), 8000);
        f->w().QuitBtnClick();
        QVERIFY(yes.answered());
        QVERIFY(errorAgain.answered());
        QCOMPARE(terminated.count(), 0);
        QVERIFY(f->w().Changed);
        QCOMPARE(f->readData(), before);
    }

    // ---- Saving in the background ----

    // Ctrl+S saves off the window's thread: keys typed while the save is in flight reach the text area, are
    // not in that save, and keep the notebook changed; the next save takes them, and a Ctrl+S during the
    // save makes that next save once the first has landed.
    void typingDuringASaveGoesIntoTheNextSave_data() {
        QTest::addColumn<bool>("saveAgainDuringIt");
        QTest::newRow("saved later") << false;
        QTest::newRow("Ctrl+S during the save") << true;
    }
    void typingDuringASaveGoesIntoTheNextSave() {
        QFETCH(bool, saveAgainDuringIt);
        QByteArray big;
        while (big.size() < (4 << 20))
            big += "a line of a big folder, long enough to take the save a while\r\n";
        started(core::Folders{{"Big", big}, {"Two", "second\r\n"}});
        f->type(QStringLiteral("a"));
        QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f->w().saving());
        QTest::keyClicks(f->contents(), QStringLiteral("b"));
        if (saveAgainDuringIt)
            QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f->w().saving());
        QVERIFY(f->contents()->toPlainText().startsWith(QStringLiteral("aba line")));
        if (saveAgainDuringIt) {
            QTRY_VERIFY_WITH_TIMEOUT(!f->w().saving() && !f->w().Changed, 30000);
        } else {
            f->landSave();
            QCOMPARE(firstText(), "a" + big); // the snapshot the save took
            QVERIFY(f->w().Changed);
            QVERIFY(f->contents()->isEdited());
            f->key(Qt::Key_S, Qt::ControlModifier);
        }
        QCOMPARE(firstText(), "ab" + big);
        QVERIFY(!f->w().Changed);
    }

    // A save that fails while keys are typed says so as a save always did, and keeps every note.
    void aSaveThatFailsInFlightSaysSoAndKeepsTheNotes() {
        started();
        const QByteArray before = f->readData();
        f->type(QStringLiteral("x"));
        {
            const FileSizeLimit oneByte(1);
            ModalAnswer error(kError, pressButton(QMessageBox::Ok));
            QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
            QVERIFY(f->w().saving());
            QTest::keyClicks(f->contents(), QStringLiteral("y"));
            f->landSave();
            QVERIFY(error.answered());
            QVERIFY2(error.text().contains(QStringLiteral("The notes could not be saved")), qPrintable(error.text()));
        }
        QVERIFY(f->w().Changed);
        QCOMPARE(f->readData(), before);
        QCOMPARE(f->contents()->toPlainText(), QStringLiteral("xyfirst\n"));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(firstText(), QByteArray("xyfirst\r\n"));
        QVERIFY(!f->w().Changed);
    }

    // The exit and the lock wait for the save in flight: with nothing typed since, the exit asks nothing and
    // the lock goes through; what was typed since is asked about at the exit, and saved by the lock.
    void exitAndLockWaitForTheSaveInFlight_data() {
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("typedSince");
        QTest::newRow("exit") << false << false;
        QTest::newRow("exit, typed since") << false << true;
        QTest::newRow("lock") << true << false;
        QTest::newRow("lock, typed since") << true << true;
    }
    void exitAndLockWaitForTheSaveInFlight() {
        QFETCH(bool, lock);
        QFETCH(bool, typedSince);
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree, lock ? "pw" : "");
        ModalChain chain;
        if (lock)
            chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw")));
        chain.start();
        QVERIFY(f->start());
        f->type(QStringLiteral("x"));
        QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f->w().saving());
        if (typedSince)
            QTest::keyClicks(f->contents(), QStringLiteral("y"));
        const QByteArray expect = typedSince ? "xyfirst\r\n" : "xfirst\r\n";
        if (lock) {
            QVERIFY(f->w().LockNotebook());
            QVERIFY(f->w().isLocked());
            QVERIFY(!f->w().saving());
            QCOMPARE(core::UnlockNotebook(f->readFile(QStringLiteral("Zelvo.zlv")), "pw")->folders.front().text,
                     expect);
            return;
        }
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        std::optional<ModalAnswer> yes;
        if (typedSince)
            yes.emplace(kPlain, pressButton(QMessageBox::Yes));
        f->w().QuitBtnClick();
        QCOMPARE(terminated.count(), 1);
        QVERIFY(!yes || yes->answered());
        QCOMPARE(firstText(), expect);
    }

    // A save that lands while a dialog is open (a rename holds the folder's place in the list) waits until it
    // has closed: its merge cannot move the folder being renamed; the rename then joins the merge, unsaved.
    void aSaveLandsOnceTheDialogOpenMeanwhileHasClosed() {
        started(makeFolders({{"One", "first\r\n"}, {"Two", "second\r\n"}}));
        f->type(QStringLiteral("x"));
        f->writeNotebook(makeFolders({{"Zero", "zero\r\n"}, {"One", "first\r\n"}, {"Two", "second\r\n"}}));
        bool waited = false;
        std::optional<ModalAnswer> merged;
        ModalAnswer rename(kFolderNameDialog, [&](QWidget* modal) {
            // The worker has written the file; the landing comes after the dialog.
            QTRY_VERIFY(f->readFile(QStringLiteral("Zelvo.zlv")).contains("xfirst"));
            QTest::qWait(3 * ui::TDravena::kLandingRetryMs);
            waited = f->w().saving() && f->names() == QStringList{"One", "Two"};
            merged.emplace(kPlain, pressButton(QMessageBox::Ok)); // what the merge brought, once the dialog is closed
            typeAndClick(QStringLiteral("FolderName"), QStringLiteral("Renamed"), QStringLiteral("OKBtn"))(modal);
        });
        QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f->w().saving());
        f->w().NameEditBtnClick();
        QVERIFY(rename.answered());
        QTRY_VERIFY_WITH_TIMEOUT(!f->w().saving(), 20000);
        QVERIFY(merged && merged->answered());
        QVERIFY(waited);
        QVERIFY(f->w().Changed);
        QCOMPARE(f->names().first(), QStringLiteral("Renamed"));
        QVERIFY2(f->names().contains(QStringLiteral("Zero")), qPrintable(f->names().join(u',')));
        QVERIFY(!f->names().contains(QStringLiteral("One")));
    }

    // A save in the background that finds the file changed with another password asks for it in the window
    // while the save waits on its thread; an exit meanwhile is refused rather than wait for that answer.
    void theChangedFilesPasswordIsAskedWhileTheSaveWaits() {
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree, "pw");
        ModalChain unlock;
        unlock.then(kPasswordPrompt, typePassword(QStringLiteral("pw")));
        unlock.start();
        QVERIFY(f->start());
        f->type(QStringLiteral("x"));
        core::Folders theirs = kThree;
        theirs.push_back({"Four", "fourth\r\n"});
        f->writeNotebook(theirs, "new");
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        bool exitRefused = false;
        ModalChain chain;
        chain.then(kPlain, pressButton(QMessageBox::Ok))
            .then(kPasswordPrompt,
                  [&](QWidget* modal) {
                      f->w().QuitBtnClick();
                      exitRefused = terminated.isEmpty() && f->w().saving();
                      typePassword(QStringLiteral("new"))(modal);
                  })
            .then(kPlain, pressButton(QMessageBox::Ok)); // what the merge brought
        chain.start();
        QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!f->w().saving(), 20000);
        QTRY_VERIFY(chain.finished());
        QVERIFY(exitRefused);
        QVERIFY(!f->w().Changed);
        QCOMPARE(f->w().password().toByteArray(), QByteArray("new"));
        const std::optional<core::DecodedNotebook> saved = core::UnlockNotebook(f->readData(), "new");
        QVERIFY(saved);
        QCOMPARE(saved->folders.size(), size_t(4));
        QCOMPARE(saved->folders.front().text, QByteArray("xfirst\r\n"));
    }

    // Another program changed the file: the save in flight merges it. What is typed meanwhile joins the merge
    // unsaved, never replaced by the file's text of that folder.
    void typingDuringASaveThatMergesKeepsWhatWasTyped() {
        started(makeFolders({{"One", "first\r\n"}, {"Two", "second\r\n"}}));
        f->key(Qt::Key_Tab, Qt::ControlModifier); // Two
        f->type(QStringLiteral("z"));
        f->key(Qt::Key_Tab, Qt::ControlModifier); // One again, unedited
        QVERIFY(f->w().Changed);
        f->writeNotebook(makeFolders({{"One", "theirs\r\n"}, {"Two", "second\r\n"}}));
        ModalAnswer merged(kPlain, pressButton(QMessageBox::Ok));
        QTest::keyClick(f->contents(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(f->w().saving());
        QTest::keyClicks(f->contents(), QStringLiteral("b"));
        f->landSave();
        QVERIFY(merged.answered());
        QVERIFY(f->w().Changed);
        QCOMPARE(f->contents()->toPlainText(), QStringLiteral("bfirst\n"));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!f->w().Changed);
        const core::Folders saved = core::UnlockNotebook(f->readData(), {})->folders;
        QStringList texts;
        for (const core::Folder& folder : saved)
            texts << QString::fromUtf8(folder.text);
        QVERIFY2(texts.contains(QStringLiteral("bfirst\r\n")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("theirs\r\n")), qPrintable(texts.join(u'|')));
        QVERIFY2(texts.contains(QStringLiteral("zsecond\r\n")), qPrintable(texts.join(u'|')));
    }

    void unreadableFileIsReportedAndSavingOverItAsks() {
        f = std::make_unique<WindowFixture>();
        QVERIFY(QDir(f->dir.path()).mkdir(QStringLiteral("Zelvo.zlv"))); // exists, cannot be read as a file
        ModalAnswer report(kError, pressButton(QMessageBox::Ok));
        QVERIFY(f->start());
        QVERIFY(report.answered());
        QCOMPARE(report.title(), QStringLiteral("Error"));
        QVERIFY2(report.text().contains(QDir::toNativeSeparators(f->dataPath())), qPrintable(report.text()));
        QCOMPARE(f->w().CurFolder, -1);

        f->w().Changed = true;
        ModalAnswer ask(kConfirm, pressButton(QMessageBox::No));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(ask.answered());
        QCOMPARE(ask.title(), QStringLiteral("Confirm"));
        QVERIFY(f->w().Changed);
        QVERIFY(QFileInfo(f->dataPath()).isDir());
    }

    // A byte 26 with more bytes after it ends the reading early: the window says where, and a save over
    // the file asks first.
    void cutShortByByte26IsReportedAndSavingOverItAsks() {
        f = std::make_unique<WindowFixture>();
        const QByteArray cut = core::EncodeNotebook(kThree, "pw").insert(22, '\x1a');
        f->writeData(cut);
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).then(kError, pressButton(QMessageBox::Ok));
        chain.start();
        QVERIFY(f->start());
        QVERIFY(chain.finished());
        QCOMPARE(chain.titles.at(1), QStringLiteral("Error"));
        const QString report = chain.texts.at(1);
        QVERIFY2(report.contains(QDir::toNativeSeparators(f->dataPath())) &&
                     report.contains(QStringLiteral("offset 22")),
                 qPrintable(report));
        QCOMPARE(f->names(), (QStringList{"One", "Two"}));

        f->type(QStringLiteral("x"));
        ModalAnswer ask(kConfirm, pressButton(QMessageBox::No));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(ask.answered());
        QCOMPARE(ask.title(), QStringLiteral("Confirm"));
        QVERIFY(f->w().Changed);
        QCOMPARE(f->readData(), cut);
        ModalAnswer yes(kConfirm, pressButton(QMessageBox::Yes));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(yes.answered());
        QVERIFY(!f->w().Changed);
        QVERIFY(core::UnlockNotebook(f->readData(), "pw"));
    }

    // A notebook that its password deciphers for five lines and that is cut inside the sixth: a wrong
    // password is still one, the right one shows the folders read and says where the file is damaged,
    // and a save over it asks first.
    void aDamagedNotebookOpensWhatWasReadAndSavingOverItAsks() {
        f = std::make_unique<WindowFixture>();
        const QByteArray cut = core::EncodeNotebook(kThree, "pw").chopped(7); // " th" of the sixth line is left
        f->writeData(cut);
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("wrong")))
            .then(kError, pressButton(QMessageBox::Ok))
            .then(kPasswordPrompt, typePassword(QStringLiteral("pw")))
            .then(kError, pressButton(QMessageBox::Ok))
            .start();
        QVERIFY(f->start());
        QVERIFY(chain.finished());
        QCOMPARE(chain.texts.at(1), QStringLiteral("WRONG PASSWORD! Can not decrypt data without correct password."));
        QCOMPARE(chain.titles.at(3), QStringLiteral("Error"));
        QCOMPARE(chain.texts.at(3), QStringLiteral("The data file %1 is damaged at line 6. The folders before it are "
                                                   "shown; saving will ask before it writes over the file.")
                                        .arg(QDir::toNativeSeparators(f->dataPath())));
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QCOMPARE(f->w().store().text(2).value_or("?"), QByteArray());

        f->type(QStringLiteral("x"));
        ModalAnswer no(kConfirm, pressButton(QMessageBox::No));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(no.answered());
        QVERIFY2(no.text().contains(QStringLiteral("could not be read completely")), qPrintable(no.text()));
        QVERIFY(f->w().Changed);
        QCOMPARE(f->readData(), cut);
        ModalAnswer yes(kConfirm, pressButton(QMessageBox::Yes));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(yes.answered());
        QVERIFY(!f->w().Changed);
        const std::optional<core::DecodedNotebook> saved = core::UnlockNotebook(f->readData(), "pw");
        QVERIFY(saved && !saved->damagedAtLine);
        QCOMPARE(saved->folders.size(), size_t(3));
        QCOMPARE(saved->folders.front().text, QByteArray("xfirst\r\n"));
    }

    // An empty first line is an empty notebook, but the folders after it are not dropped unawares: the
    // window says the file was not read to its end, and a save over it asks first.
    void foldersAfterAnEmptyFirstLineAreNotSavedAwayUnasked() {
        f = std::make_unique<WindowFixture>();
        const QByteArray image("\r\n[A]\r\n text\r\n\r\n");
        f->writeData(image);
        ModalAnswer report(kError, pressButton(QMessageBox::Ok));
        QVERIFY(f->start());
        QVERIFY(report.answered());
        QVERIFY2(report.text().contains(QStringLiteral("first line is empty")), qPrintable(report.text()));
        QVERIFY(f->w().store().isEmpty());
        ModalAnswer ask(kConfirm, pressButton(QMessageBox::No));
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(ask.answered());
        QCOMPARE(ask.title(), QStringLiteral("Confirm"));
        QCOMPARE(f->readData(), image);
    }

    // The session end can ask nobody: a notebook with another name (a hard link) is saved all the same, and
    // the other name keeps the notes as they were. (Ctrl+S asks first: the desktop tests answer it.)
    void theSessionEndSavesANotebookWithAnotherName() {
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree);
        const QByteArray before = f->readData();
        linkData(QStringLiteral("backup.zlv"));
        QVERIFY(f->start());
        f->type(QStringLiteral("x"));
        QVERIFY(f->w().SaveWithoutQuestions());
        QCOMPARE(firstText(), QByteArray("xfirst\r\n"));
        QCOMPARE(f->readFile(QStringLiteral("backup.zlv")), before);
    }

    // A save that asks twice (a file not read whole, with another name) is consented to only once both
    // answers are yes: a No to the second leaves no consent behind for a later save that asks nothing.
    void aSaveDeclinedAtItsSecondQuestionLeavesNoConsent() {
        f = std::make_unique<WindowFixture>();
        const QByteArray cut = core::EncodeNotebook(kThree, {}) + "\x1a[Lost]\r\n l\r\n";
        f->writeData(cut);
        linkData(QStringLiteral("backup.zlv"));
        ModalAnswer report(kError, pressButton(QMessageBox::Ok));
        QVERIFY(f->start());
        QVERIFY(report.answered());
        f->type(QStringLiteral("x"));
        ModalChain chain;
        chain.then(kConfirm, pressButton(QMessageBox::Yes)).then(kConfirm, pressButton(QMessageBox::No)).start();
        f->key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(chain.finished());
        QVERIFY2(chain.texts.at(0).contains(QStringLiteral("could not be read completely")),
                 qPrintable(chain.texts.at(0)));
        QVERIFY2(chain.texts.at(1).contains(QStringLiteral("2 hard links")), qPrintable(chain.texts.at(1)));
        QCOMPARE(f->readData(), cut);
        QVERIFY(!f->w().SaveWithoutQuestions()); // the notes go to a file beside it
        QCOMPARE(f->readData(), cut);
    }

    void nothingIsWrittenBeforeTheLoad() {
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree);
        const QByteArray before = f->readData();
        f->writeSettings(WindowFixture::kWaitInTray);
        f->construct();
        bool tried = false;
        QTimer::singleShot(50, f->window.get(), [&] {
            // The window is woken while the start-up still waits in the tray: the list is not the notebook.
            f->w().PostWakeUp();
            QApplication::processEvents();
            QVERIFY(f->w().isVisible());
            QVERIFY(f->w().store().isEmpty());
            f->activate();
            f->contents()->setFocus();
            f->type(QStringLiteral("typed early"));
            f->key(Qt::Key_S, Qt::ControlModifier);
            QTest::mouseClick(f->child<QPushButton>("SaveBtn"), Qt::LeftButton);
            f->action("SaveAllMnu")->trigger();
            QCOMPARE(f->readData(), before);
            QVERIFY(!f->w().Changed); // nothing of the notebook has changed
            tried = true;
            // A click on the tray icon ends the wait.
            QVERIFY(!f->tray.calls.isEmpty());
            f->tray.click(f->tray.calls.last().data.uID, platform::TrayMouse::LeftDown);
        });
        QVERIFY(f->w().FormCreate());
        QVERIFY(tried);
        QCOMPARE(f->readData(), before);
        QCOMPARE(f->names(), (QStringList{"One", "Two", "Three"}));
        QCOMPARE(f->contents()->toPlainText(), QStringLiteral("first\n"));
        QVERIFY(!f->w().Changed);
    }

    void exitWhileWaitingInTheTrayEndsWithoutAQuestion() {
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree);
        const QByteArray before = f->readData();
        f->writeSettings(WindowFixture::kWaitInTray);
        f->construct();
        ModalAnswer none(Expected::any(), answerWithEscape());
        QTimer::singleShot(50, f->window.get(), [&] {
            f->w().PostWakeUp();
            QApplication::processEvents();
            f->activate();
            f->contents()->setFocus();
            f->type(QStringLiteral("typed early"));
            f->key(Qt::Key_X, Qt::AltModifier);
        });
        bool rescued = false; // the wait went on: end it with a click on the icon so the test ends
        QTimer::singleShot(2000, f->window.get(), [&] {
            rescued = f->tray.click(f->tray.calls.last().data.uID, platform::TrayMouse::LeftDown);
        });
        const bool started = f->w().FormCreate();
        QVERIFY(!rescued);
        QVERIFY(!started);
        QVERIFY(!none.answered());
        QCOMPARE(f->readData(), before);
    }

    void abandonedPasswordPromptEndsAndWritesNothing() {
        f = std::make_unique<WindowFixture>();
        f->writeNotebook(kThree, "secret");
        const QByteArray before = f->readData();
        ModalAnswer prompt(kPasswordPrompt, clickChild(QStringLiteral("CancelBtn")));
        f->construct();
        QVERIFY(!f->w().FormCreate());
        QVERIFY(prompt.answered());
        QCOMPARE(f->readData(), before);
        QVERIFY(!QFile::exists(f->programDir() + QStringLiteral("Zelvo.ini")));
    }

    // ---- Hiding and exit ----

    void closingHidesWithoutAQuestion_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close box") << "close";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("system menu Close") << "syscmd";
    }
    void closingHidesWithoutAQuestion() {
        QFETCH(QString, how);
        started();
        f->type(QStringLiteral("x"));
        const QByteArray before = f->readData();
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        ModalAnswer none(Expected::any(), answerWithEscape()); // answers one that should not come, so nothing hangs
        if (how == "close")
            f->w().close();
        else if (how == "escape")
            f->key(Qt::Key_Escape);
        else
            f->w().SystemCommand(ui::MenuCommand::Close);
        QVERIFY(noModalAppeared(none));
        QVERIFY(!f->w().isVisible());
        QCOMPARE(terminated.count(), 0);
        QVERIFY(f->w().Changed);
        QCOMPARE(f->readData(), before);
        QVERIFY(!QFile::exists(f->programDir() + "Zelvo.ini"));
    }

    void hidingClosesTheFindDialog() {
        started();
        f->key(Qt::Key_F, Qt::ControlModifier);
        QVERIFY(f->w().FindForm && f->w().FindForm->isVisible());
        f->w().close();
        QVERIFY(!f->w().isVisible());
        QVERIFY(f->w().FindForm && !f->w().FindForm->isVisible());
    }

    void exitWithoutChanges_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("QuitBtn") << "QuitBtn";
        QTest::newRow("ExitMnu") << "ExitMnu";
        QTest::newRow("ExitMnu2") << "ExitMnu2";
        QTest::newRow("MenuItem7") << "MenuItem7";
        QTest::newRow("system menu 1000") << "1000";
    }
    void exitWithoutChanges() {
        QFETCH(QString, how);
        started();
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        ModalAnswer none(Expected::any(), answerWithEscape()); // answers one that should not come, so nothing hangs
        if (how == "QuitBtn")
            QTest::mouseClick(f->child<QPushButton>("QuitBtn"), Qt::LeftButton);
        else if (how == "1000")
            f->w().SystemCommand(ui::MenuCommand::Exit);
        else
            f->action(how.toLatin1().constData())->trigger();
        QCOMPARE(terminated.count(), 1);
        QVERIFY(noModalAppeared(none));
        QVERIFY(QFile::exists(f->programDir() + "Zelvo.ini"));
    }

    void unwritableSettingsAreReportedAndTheExitGoesOn() {
        started();
        QVERIFY(QDir(f->dir.path()).mkdir(QStringLiteral("Zelvo.ini")));
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        ModalAnswer report(kPlain, pressButton(QMessageBox::Ok));
        f->key(Qt::Key_X, Qt::AltModifier);
        QVERIFY(report.answered());
        QCOMPARE(report.title(), QStringLiteral("Zelvo for Windows"));
        QCOMPARE(report.text(), QStringLiteral("Unable to write file ") + f->programDir() +
                                    QStringLiteral("Zelvo.ini. \n\rCurrent Zelvo settings can not be saved."));
        QCOMPARE(terminated.count(), 1);
    }

    void exitWithChanges_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<bool>("ends");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << false << true << true;
        QTest::newRow("No") << int(QMessageBox::No) << false << false << true;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false << false;
        QTest::newRow("Cancel while hidden") << int(QMessageBox::Cancel) << true << false << false;
        QTest::newRow("Yes while hidden") << int(QMessageBox::Yes) << true << true << true;
    }
    void exitWithChanges() {
        QFETCH(int, answer);
        QFETCH(bool, hidden);
        QFETCH(bool, saved);
        QFETCH(bool, ends);
        started();
        f->type(QStringLiteral("x"));
        const QByteArray before = f->readData();
        if (hidden) {
            f->w().close();
            QVERIFY(!f->w().isVisible());
        }
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        ModalAnswer question(kPlain, pressButton(QMessageBox::StandardButton(answer)));
        f->action("MenuItem7")->trigger(); // the tray menu's Exit, reachable while hidden
        QVERIFY(question.answered());
        QCOMPARE(question.text(), QStringLiteral("Do you want to save changes?"));
        QCOMPARE(question.title(), QStringLiteral("Zelvo for Windows"));
        QCOMPARE(terminated.count(), ends ? 1 : 0);
        QCOMPARE(f->readData() != before, saved);
        QCOMPARE(QFile::exists(f->programDir() + "Zelvo.ini"), ends);
        QVERIFY(!f->w().ReallyClose);
        if (!ends) {
            QCOMPARE(f->w().isVisible(), !hidden);
            QVERIFY(f->w().Changed);
        }
    }

    void sessionEndAnswer_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("goesOn");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << true << true;
        QTest::newRow("No") << int(QMessageBox::No) << true << false;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << false << false;
    }
    void sessionEndAnswer() {
        QFETCH(int, answer);
        QFETCH(bool, goesOn);
        QFETCH(bool, saved);
        started();
        f->type(QStringLiteral("x"));
        f->w().close(); // hidden in the tray
        const QByteArray before = f->readData();
        QSignalSpy terminated(f->window.get(), &ui::TDravena::terminated);
        ModalAnswer question(kPlain, pressButton(QMessageBox::StandardButton(answer)));
        RecordingSessionEnd end(true);
        f->w().commitData(end);
        QCOMPARE(end.cancelled, goesOn ? 0 : 1);
        QCOMPARE(end.released, 1);
        QVERIFY(question.answered());
        QCOMPARE(question.text(), QStringLiteral("Do you want to save changes?"));
        QCOMPARE(f->readData() != before, saved);
        QCOMPARE(QFile::exists(f->programDir() + "Zelvo.ini"), goesOn);
        // Neither closed nor shown: the session's end does the rest.
        QCOMPARE(terminated.count(), 0);
        QVERIFY(!f->w().isVisible());
        QVERIFY(!f->w().ReallyClose);
    }

    // Without interaction nothing may be asked or shown: what is there is kept, and the end goes on.
    void sessionEndWithoutQuestions_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("changed") << true << false;
        QTest::newRow("unchanged") << false << false;
        QTest::newRow("changed, and the save fails") << true << true;
    }
    void sessionEndWithoutQuestions() {
        QFETCH(bool, changed);
        QFETCH(bool, saveFails);
        started();
        if (changed)
            f->type(QStringLiteral("x"));
        f->w().close();
        const QByteArray before = f->readData();
        if (saveFails) { // a folder where the notebook was: the save cannot replace it
            QVERIFY(QFile::remove(f->dataPath()));
            QVERIFY(QDir().mkdir(f->dataPath()));
        }
        ModalAnswer none(Expected::any(), answerWithEscape()); // a question or a box would be the fault
        RecordingSessionEnd end(false);
        f->w().commitData(end);
        QVERIFY(noModalAppeared(none));
        QCOMPARE(end.cancelled, 0);
        if (!saveFails) {
            QCOMPARE(f->readData() != before, changed);
            QVERIFY(!f->w().Changed);
        }
        QVERIFY(QFile::exists(f->programDir() + "Zelvo.ini"));
    }

    // ---- Wake-up and single instance ----

    void wakeUpShowsAHiddenWindow() {
        started();
        f->w().close();
        QVERIFY(!f->w().isVisible());
        f->w().PostWakeUp();
        QVERIFY(!f->w().isVisible()); // posted: it acts from the event loop
        QTRY_VERIFY(f->w().isVisible());
    }

    void wakeUpBringsTheOpenModalToTheFront() {
        started();
        f->type(QStringLiteral("x"));
        f->w().close();
        bool inFront = false;
        ModalAnswer question(kPlain, [&](QWidget* modal) {
            f->w().PostWakeUp();
            QTest::qWait(50);
            inFront = f->w().isVisible() && modal->isVisible() && QApplication::activeWindow() == modal;
            pressButton(QMessageBox::Cancel)(modal);
        });
        f->w().QuitBtnClick();
        QVERIFY(question.answered());
        QVERIFY(inFront);
    }

    void minimizeCommandAndTheWayBack() {
        started();
        f->w().SystemCommand(ui::MenuCommand::MinimizeWindow);
        QTRY_VERIFY(f->w().isMinimized());
        f->w().PostWakeUp();
        QTRY_VERIFY(!f->w().isMinimized());
        QVERIFY(f->w().isVisible());
    }

    void withoutATrayNothingWaitsAndClosingMinimizes() {
        f = std::make_unique<WindowFixture>();
        f->tray.available = false;
        f->writeNotebook(kThree);
        f->writeSettings(WindowFixture::kWaitInTray);
        QVERIFY(f->start()); // would wait for a click on an icon that cannot be shown
        QCOMPARE(f->names().size(), 3);
        f->key(Qt::Key_Escape);
        QTRY_VERIFY(f->w().isMinimized());
        QVERIFY(f->w().isVisible());
    }

    void activationWhileHiddenShows() {
        started();
        f->w().close();
        QVERIFY(!f->w().isVisible());
        // Another window of the program takes the focus: the user turned to the program.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_VERIFY(f->w().isVisible());
    }

    void aLateFocusOnTheHiddenWindowDoesNotShowIt() {
        // A screen locker moves its keyboard grab just as the lock hides the window: the focus that the X
        // server sent before the hide arrives after it, on the hidden window.
        started();
        f->w().close();
        QVERIFY(!f->w().isVisible());
        QCOMPARE(QGuiApplication::focusWindow(), f->w().windowHandle());
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        QVERIFY(!f->w().isVisible());
    }

    void activationPutsTheFocusIntoContents() {
        started();
        f->child("SaveBtn")->setFocus();
        QApplication::setActiveWindow(nullptr);
        QApplication::processEvents();
        f->activate();
        QCOMPARE(f->focused(), f->contents());
        // With no folder the text area cannot take it: the focus stays where it was.
        started({});
        QCOMPARE(f->focused(), f->child("AddBtn"));
        QApplication::setActiveWindow(nullptr);
        f->activate();
        QCOMPARE(f->focused(), f->child("AddBtn"));
    }

    void aQuestionAskedWhileHiddenDoesNotShowTheWindow() {
        started();
        f->type(QStringLiteral("x"));
        f->w().close();
        ModalAnswer question(kPlain, [](QWidget* modal) {
            // The window manager gives the question the focus: the program becomes active.
            Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
            QTest::qWait(50);
            pressButton(QMessageBox::Cancel)(modal);
        });
        f->action("MenuItem7")->trigger();
        QVERIFY(question.answered());
        QTest::qWait(50);
        QVERIFY(!f->w().isVisible());
    }

    void secondStartWakesTheFirstAndEnds_data() {
        QTest::addColumn<QString>("state");
        QTest::newRow("running") << "running";
        QTest::newRow("waiting in the tray") << "tray";
        QTest::newRow("password prompt open") << "prompt";
    }
    void secondStartWakesTheFirstAndEnds() {
        QFETCH(QString, state);
        QTemporaryDir copy;
        if (state == "tray")
            WindowFixture::writeFile(copy.path() + QStringLiteral("/Zelvo.ini"), WindowFixture::kWaitInTray);
        else if (state == "prompt")
            WindowFixture::writeFile(copy.path() + QStringLiteral("/Zelvo.zlv"),
                                     core::EncodeNotebook(kThree, "secret"));
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString exe = copy.path() + QStringLiteral("/zelvo");
        QVERIFY(QFile::copy(QStringLiteral(ZELVO_BINARY), exe));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProgram(exe);
        first.start();
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(runtime.path() + QStringLiteral("/TDravena")), 10000);

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProgram(exe);
        second.start();
        QVERIFY(second.waitForFinished(5000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(200);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(5000));
    }

    // ---- Shortcuts: each key acts once, also where a button's mnemonic carries the same letter ----

    void everyShortcutActsOnce_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("focus");    // the control that has the focus
        QTest::addColumn<QString>("expected"); // the action triggered or the button clicked; empty: none
        QTest::addColumn<bool>("modal");       // the command opens a dialog (answered with Escape)
        const int ctrl = Qt::ControlModifier, alt = Qt::AltModifier, none = Qt::NoModifier;
        for (const char* focus : {"Contents", "SaveBtn"}) {
            const auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s in %s", what, focus); };
            row("Ctrl+S") << int(Qt::Key_S) << ctrl << QString::fromLatin1(focus) << "SaveAllMnu2" << false;
            row("Ctrl+O") << int(Qt::Key_O) << ctrl << QString::fromLatin1(focus) << "OpenDataFileMnu" << true;
            row("Alt+X") << int(Qt::Key_X) << alt << QString::fromLatin1(focus) << "ExitMnu2" << false;
            row("Ctrl+L") << int(Qt::Key_L) << ctrl << QString::fromLatin1(focus) << "ShowLittleZelvoHiddneMnu"
                          << false;
            row("Ctrl+R") << int(Qt::Key_R) << ctrl << QString::fromLatin1(focus) << "ShowBigZelvoHiddenMnu" << false;
            row("Ctrl+P") << int(Qt::Key_P) << ctrl << QString::fromLatin1(focus) << "ChangePasswordHiddenMnu1" << true;
            row("Alt+A") << int(Qt::Key_A) << alt << QString::fromLatin1(focus) << "AddFolderHiddenMnu" << true;
            row("Alt+N") << int(Qt::Key_N) << alt << QString::fromLatin1(focus) << "RenameFolderHiddenMnu" << true;
            row("Alt+D") << int(Qt::Key_D) << alt << QString::fromLatin1(focus) << "DeleteFolderHiddenMnu" << true;
            row("Alt+B") << int(Qt::Key_B) << alt << QString::fromLatin1(focus) << "AboutHiddenMnu" << true;
            row("F1") << int(Qt::Key_F1) << none << QString::fromLatin1(focus) << "HelpHiddenMnu" << true;
            row("Alt+S (mnemonic)") << int(Qt::Key_S) << alt << QString::fromLatin1(focus) << "SaveBtn" << false;
            row("Alt+C (mnemonic)") << int(Qt::Key_C) << alt << QString::fromLatin1(focus) << "PasswordBtn" << true;
            row("Alt+F (mnemonic)") << int(Qt::Key_F) << alt << QString::fromLatin1(focus) << "FindBtn" << false;
        }
        // The text area's own menu acts only while it has the focus.
        QTest::newRow("Ctrl+F in Contents") << int(Qt::Key_F) << ctrl << "Contents"
                                            << "FindMnu" << false;
        QTest::newRow("Ctrl+F in SaveBtn") << int(Qt::Key_F) << ctrl << "SaveBtn"
                                           << "" << false;
        QTest::newRow("F3 in Contents") << int(Qt::Key_F3) << none << "Contents"
                                        << "FindNextMnu" << false;
        QTest::newRow("F3 in SaveBtn") << int(Qt::Key_F3) << none << "SaveBtn"
                                       << "" << false;
        QTest::newRow("Ctrl+A in Contents") << int(Qt::Key_A) << ctrl << "Contents"
                                            << "HiddenSelectAll" << false;
        QTest::newRow("Ctrl+A in Folders") << int(Qt::Key_A) << ctrl << "Folders"
                                           << "" << false;
    }
    void everyShortcutActsOnce() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, focus);
        QFETCH(QString, expected);
        QFETCH(bool, modal);
        started();
        f->child(focus.toLatin1().constData())->setFocus();
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);

        std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
        for (QAction* a : f->w().findChildren<QAction*>())
            if (!a->objectName().isEmpty())
                spies.emplace_back(a->objectName(), std::make_unique<QSignalSpy>(a, &QAction::triggered));
        for (QPushButton* b : f->w().findChildren<QPushButton*>())
            spies.emplace_back(b->objectName(), std::make_unique<QSignalSpy>(b, &QPushButton::clicked));
        // Also answers one that should not come, so nothing hangs.
        ModalAnswer dialog(Expected::any(), answerWithEscape(), 3000);

        const bool saves = expected == "SaveAllMnu2" || expected == "SaveBtn";
        if (saves)
            f->w().Changed = true;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QTest::qWait(150); // a button's mnemonic clicks it after a 100 ms animation
        QTRY_COMPARE(dialog.answered(), modal);
        QStringList fired;
        for (const auto& [name, spy] : spies)
            for (int i = 0; i < spy->count(); ++i)
                fired << name;
        QCOMPARE(fired, expected.isEmpty() ? QStringList() : QStringList{expected});
        if (expected == "FindBtn" || expected == "FindMnu")
            QVERIFY(f->w().FindForm && f->w().FindForm->isVisible());
        if (expected == "ShowLittleZelvoHiddneMnu")
            QVERIFY(f->w().layouts().IsLittle);
        if (expected == "HiddenSelectAll")
            QCOMPARE(f->contents()->textCursor().selectedText(), QStringLiteral("first\u2029"));
        if (saves) {
            // It saves in the background; on a loaded machine the landing may be a turn of the loop late.
            QTRY_VERIFY(f->w().waitForSave() && !f->w().Changed);
        } else if (expected != "OpenDataFileMnu")
            QVERIFY(!f->w().Changed); // the layouts' font and colour changes are no edit
        if (f->w().FindForm)
            f->w().FindForm->close();
    }

    // ---- The system menu and the program folder ----

    void systemMenuModel() {
        started();
        const auto& entries = f->w().systemMenu().entries();
        using E = ui::SystemMenu::Entry;
        const std::vector<E> expect{{ui::MenuCommand::Move, "&Move window"},
                                    {ui::MenuCommand::MinimizeWindow, "Mi&nimize window"},
                                    {ui::MenuCommand::About, "&About Zelvo for Windows"},
                                    {ui::MenuCommand::None, QString(), true},
                                    {ui::MenuCommand::Exit, "&Exit Zelvo for Windows"},
                                    {ui::MenuCommand::Close, "&Close\tAlt+F4"}};
        QCOMPARE(entries.size(), expect.size());
        for (size_t i = 0; i < expect.size(); ++i) {
            QCOMPARE(entries[i].id, expect[i].id);
            QCOMPARE(entries[i].text, expect[i].text);
            QCOMPARE(entries[i].separator, expect[i].separator);
        }
    }

    void altSpaceOpensTheSystemMenu() {
        started();
        QStringList seen;
        QTimer::singleShot(100, f->window.get(), [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) {
                    const QString key = a->shortcut().toString();
                    seen << (a->isSeparator() ? QStringLiteral("-") : a->text() + (key.isEmpty() ? "" : " " + key));
                }
                menu->close();
            }
        });
        f->key(Qt::Key_Space, Qt::AltModifier);
        // The key beside "Close" is the item's shortcut, not part of its text (a screen reader would read it).
        QCOMPARE(seen, (QStringList{"&Move window", "Mi&nimize window", "&About Zelvo for Windows", "-",
                                    "&Exit Zelvo for Windows", "&Close Alt+F4"}));
    }

    void programDirForARootPath_data() {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("dir");
        QTest::newRow("root") << "/zelvo"
                              << "/";
        QTest::newRow("folder") << "/opt/tools/zelvo"
                                << "/opt/tools/";
    }
    void programDirForARootPath() {
        QFETCH(QString, exe);
        QFETCH(QString, dir);
        QCOMPARE(core::ProgramDirFromExecutable(exe), dir);
    }
};

QTEST_MAIN(DravenaLifecycleTest)
#include "dravena_lifecycle_test.moc"
