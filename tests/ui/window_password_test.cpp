// SPDX-License-Identifier: GPL-3.0-or-later
// The password prompt, the change of password and the switch to another data file, through the real
// main window and its real dialogs.
#include "ui/contents_edit.h"
#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <sys/stat.h>

using namespace zelvo;
using namespace zelvo::test;
using ui::TDravena;

namespace {

const QString kWrong = QStringLiteral("WRONG PASSWORD! Can not decrypt data without correct password.");
const core::Folders kNotes{{"Notes", "first line\r\nsecond line\r\n"}, {"Ideas", "x\r\n"}};
const core::Folders kOther{{"Other", "other text\r\n"}};

// A password whose enciphering of kMend8 gives a first line of header form: the file looks plain.
const QByteArray kLooksPlainPassword = "pw72130";
const core::Folders kMend8{{"Notes", "secret text\r\n"}};

// The change-password dialog: look at it, fill it in, press a button.
struct PassChange {
    QString current, fresh, again;
    QString button = QStringLiteral("ChangeBtn");
    std::optional<bool> strong = {}; // set the "Strong encryption" box
    bool* wasStrong = nullptr;       // how the box was shown
};
ModalChain::Step changePassword(const PassChange& c) {
    return [c](QWidget* m) {
        auto* cur = m->findChild<QLineEdit*>(QStringLiteral("CurPass"));
        if (cur && cur->isEnabled())
            cur->setText(c.current);
        m->findChild<QLineEdit*>(QStringLiteral("NewPass"))->setText(c.fresh);
        m->findChild<QLineEdit*>(QStringLiteral("ReNewPass"))->setText(c.again);
        auto* box = m->findChild<QCheckBox*>(QStringLiteral("StrongBox"));
        if (c.wasStrong)
            *c.wasStrong = box->isChecked();
        if (c.strong)
            box->setChecked(*c.strong);
        clickChild(c.button)(m);
    };
}

} // namespace

class WindowPasswordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeLeftoverModals(); }

    void headerTestAtStartUp_data();
    void headerTestAtStartUp();
    void wrongPasswordsThenTheRightOne();
    void exitAtStartUpWritesNothing();
    void cancelRestoresFormerPassword();
    void nestedPromptFromTheOpenButton();
    void changeButtonRules_data();
    void changeButtonRules();
    void removingThePasswordSavesPlainText();
    void newPasswordTakesEffectAtNextSave();
    void dataFileNameRules_data();
    void dataFileNameRules();
    void openingTheOpenFileAgain();
    void saveQuestionBeforeNewFile_data();
    void saveQuestionBeforeNewFile();
    void openButtonCancelledReturnsToPrompt();
    void cancelAtSaveQuestionChangesNothing();
    void plainLookingEncipheredFileAsksForPassword();
    void openingANamedPipeTellsAndDoesNotWait();
    void copiesOfAPasswordNotebookAreSecretAndCleared();
    void aSecretCopyOutlivesItsTextAreaUntilTheLock();
    void idleTimeLocksAndTheNextShowAsks();
    void typingPostponesTheIdleLock();
    void theScreenLockLocksOnlyWhenLockingIsOn_data();
    void theScreenLockLocksOnlyWhenLockingIsOn();
    void trayLockNeedsAPasswordAndASavedNotebook();
    void strongEncryptionThroughTheDialog();
    void strongKeyLimitsAtThePrompt();
    void theKeyIsDerivedOffTheWindowsThread();
};

void WindowPasswordTest::headerTestAtStartUp_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("prompts");
    QTest::newRow("[] is a header") << QByteArray("[]\r\n text\r\n\r\n") << false;
    QTest::newRow("[ is not") << QByteArray("[\r\n text\r\n\r\n") << true;
    QTest::newRow("missing file") << QByteArray() << false;
    QTest::newRow("a text editor's LF line ends") << QByteArray("[A]\n text\n") << false;
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF[A]\r\n text\r\n\r\n") << false;
}

void WindowPasswordTest::headerTestAtStartUp() {
    QFETCH(QByteArray, file);
    QFETCH(bool, prompts);
    WindowFixture rig(WindowFixture::Screen::Large);
    if (!file.isEmpty())
        rig.writeData(file);
    ModalChain chain;
    chain.then(kPasswordPrompt, clickChild(QStringLiteral("CancelBtn"))).start();
    const bool started = rig.restart();
    QCOMPARE(chain.answered(), prompts ? 1 : 0);
    QCOMPARE(started, !prompts);
    if (prompts) {
        QCOMPARE(chain.titles.at(0), QStringLiteral("Zelvo for windows"));
    } else {
        QVERIFY(rig.w().password().isEmpty());
        QCOMPARE(rig.w().store().count(), file.isEmpty() ? 0 : 1);
    }
}

void WindowPasswordTest::wrongPasswordsThenTheRightOne() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("secret")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("Secret ")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("x")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("wrong35717"))) // deciphers the first line to a header
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("Secret")))
        .start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(chain.texts,
             QStringList({QString(), kWrong, QString(), kWrong, QString(), kWrong, QString(), kWrong, QString()}));
    QCOMPARE(chain.titles.at(1), QStringLiteral("Error"));
    TDravena& w = rig.w();
    QCOMPARE(w.password().toByteArray(), QByteArray("Secret"));
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    QCOMPARE(w.Contents()->toPlainText(), QStringLiteral("first line\nsecond line\n"));
    QCOMPARE(w.CurFolder, 0);
    QVERIFY(!w.Changed);
}

void WindowPasswordTest::exitAtStartUpWritesNothing() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    const QByteArray before = rig.readData();
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("bad")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, clickChild(QStringLiteral("CancelBtn"))) // "&Exit"
        .start();
    QVERIFY(!rig.restart()); // the program ends
    QVERIFY(chain.finished());
    rig.window.reset();
    QVERIFY(!QFileInfo::exists(rig.path(QStringLiteral("Zelvo.ini"))));
    QCOMPARE(rig.readData(), before);
    QCOMPARE(QDir(rig.programDir()).entryList(QDir::Files | QDir::Hidden), QStringList{"Zelvo.zlv"});
}

void WindowPasswordTest::cancelRestoresFormerPassword() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "alpha");
    rig.writeNotebook(kOther, "beta", QStringLiteral("other.zlv"));
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QStringLiteral("alpha"))).start();
    QVERIFY(rig.restart());
    TDravena& w = rig.w();

    ModalChain chain;
    chain.then(kFileDialog, chooseFile(QStringLiteral("other.zlv")))
        .then(kPasswordPrompt, typePassword(QStringLiteral("gamma")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, clickChild(QStringLiteral("CancelBtn")))
        .start();
    QVERIFY(!w.OpenDataFile(true));
    QVERIFY(chain.finished());
    QCOMPARE(chain.texts.at(2), kWrong);
    QCOMPARE(w.password().toByteArray(), QByteArray("alpha"));
    QCOMPARE(w.DataFileName, QStringLiteral("Zelvo.zlv"));
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    QVERIFY(!w.Changed);
}

void WindowPasswordTest::nestedPromptFromTheOpenButton() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "alpha");
    rig.writeNotebook(kOther, "beta", QStringLiteral("other.zlv"));
    bool openHidden = false;
    QString cancelCaption;
    QString presetName;
    QString presetDir;
    ModalChain chain;
    chain
        .then(kPasswordPrompt,
              inspect([&](QWidget* m) { QVERIFY(m->findChild<QPushButton*>("Open_Create_FileBtn")->isVisible()); },
                      clickChild(QStringLiteral("Open_Create_FileBtn"))))
        .then(kFileDialog, inspect(
                               [&](QWidget* m) {
                                   auto* d = qobject_cast<QFileDialog*>(m);
                                   presetName = m->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                                   presetDir = d ? d->directory().absolutePath() + QLatin1Char('/') : QString();
                               },
                               chooseFile(QStringLiteral("other.zlv"))))
        .then(kPasswordPrompt,
              inspect(
                  [&](QWidget* m) {
                      openHidden = m->findChild<QPushButton*>(QStringLiteral("Open_Create_FileBtn"))->isHidden();
                      cancelCaption = m->findChild<QPushButton*>(QStringLiteral("CancelBtn"))->text();
                  },
                  typePassword(QStringLiteral("beta"))))
        .start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(presetName, QStringLiteral("NewFile.zlv"));
    QCOMPARE(presetDir, rig.programDir());
    QVERIFY(openHidden);
    QCOMPARE(cancelCaption, QStringLiteral("&Cancel"));
    TDravena& w = rig.w();
    QCOMPARE(w.DataFileName, QStringLiteral("other.zlv"));
    QCOMPARE(w.password().toByteArray(), QByteArray("beta"));
    QCOMPARE(rig.names(), QStringList{"Other"});
    QVERIFY(!w.Changed);
}

void WindowPasswordTest::changeButtonRules_data() {
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("again");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("with: nothing typed") << QByteArray("Old") << ""
                                         << ""
                                         << "" << false;
    QTest::newRow("with: current in other case") << QByteArray("Old") << "old"
                                                 << "n"
                                                 << "n" << false;
    QTest::newRow("with: new ones differ") << QByteArray("Old") << "Old"
                                           << "n"
                                           << "N" << false;
    QTest::newRow("with: all right") << QByteArray("Old") << "Old"
                                     << "n"
                                     << "n" << true;
    QTest::newRow("with: current only") << QByteArray("Old") << "Old"
                                        << ""
                                        << "" << true;
    QTest::newRow("without: at once") << QByteArray() << ""
                                      << ""
                                      << "" << true;
    QTest::newRow("without: new ones differ") << QByteArray() << ""
                                              << "a"
                                              << "b" << false;
}

void WindowPasswordTest::changeButtonRules() {
    QFETCH(QByteArray, password);
    QFETCH(QString, current);
    QFETCH(QString, fresh);
    QFETCH(QString, again);
    QFETCH(bool, enabled);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, password);
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QString::fromUtf8(password))).start();
    QVERIFY(rig.restart());
    TDravena& w = rig.w();

    bool changeEnabled = !enabled;
    bool curEnabled = false;
    QString curText;
    QLineEdit::EchoMode curEcho = QLineEdit::Normal;
    QString focused;
    ModalChain chain;
    chain
        .then(kNewPasswordDialog,
              [&](QWidget* m) {
                  auto* cur = m->findChild<QLineEdit*>(QStringLiteral("CurPass"));
                  curEnabled = cur->isEnabled();
                  curText = cur->text();
                  curEcho = cur->echoMode();
                  focused = m->focusWidget() ? m->focusWidget()->objectName() : QString();
                  if (cur->isEnabled())
                      cur->setText(current);
                  m->findChild<QLineEdit*>(QStringLiteral("NewPass"))->setText(fresh);
                  m->findChild<QLineEdit*>(QStringLiteral("ReNewPass"))->setText(again);
                  changeEnabled = m->findChild<QPushButton*>(QStringLiteral("ChangeBtn"))->isEnabled();
                  clickChild(enabled ? QStringLiteral("ChangeBtn") : QStringLiteral("CancelBtn"))(m);
              })
        .start();
    QVERIFY(activate(w));
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier); // Ctrl+P
    QVERIFY(chain.finished());
    QCOMPARE(changeEnabled, enabled);
    QCOMPARE(curEnabled, !password.isEmpty());
    QCOMPARE(curText, password.isEmpty() ? QStringLiteral("(no password)") : QString());
    QCOMPARE(curEcho, password.isEmpty() ? QLineEdit::Normal : QLineEdit::Password);
    QCOMPARE(focused, password.isEmpty() ? QStringLiteral("NewPass") : QStringLiteral("CurPass"));
    QCOMPARE(w.password().toByteArray(), enabled ? fresh.toUtf8() : password);
    QCOMPARE(w.Changed, enabled);
}

void WindowPasswordTest::removingThePasswordSavesPlainText() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Old");
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QStringLiteral("Old"))).start();
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    ModalChain chain;
    chain.then(kNewPasswordDialog, changePassword({"Old", "", ""})).start();
    w.findChild<QAction*>(QStringLiteral("ChangePassMnu2"))->trigger();
    QVERIFY(chain.finished());
    QVERIFY(w.password().isEmpty());
    QVERIFY(w.Changed);
    QVERIFY(w.SaveBtnClick());
    QCOMPARE(rig.readData(), core::EncodeNotebook(kNotes, ""));

    // The next start opens it without a prompt.
    ModalChain none;
    none.then(Expected::any(), clickChild(QStringLiteral("CancelBtn"))).start();
    QCOMPARE(quit(w), QStringList());
    QVERIFY(rig.restart());
    QCOMPARE(none.answered(), 0);
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
}

void WindowPasswordTest::newPasswordTakesEffectAtNextSave() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Old");
    const QByteArray before = rig.readData();
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QStringLiteral("Old"))).start();
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    ModalChain chain;
    chain.then(kNewPasswordDialog, changePassword({"Old", "New", "New"})).start();
    w.PasswordBtnClick();
    QVERIFY(chain.finished());
    QCOMPARE(w.password().toByteArray(), QByteArray("New"));
    QCOMPARE(rig.readData(), before);

    // Leaving without saving keeps the old password on disk.
    ModalChain leave;
    leave.then(kPlain, pressButton(QMessageBox::No)).start(); // "Do you want to save changes?"
    w.QuitBtnClick();
    QVERIFY(leave.finished());
    QCOMPARE(leave.texts.at(0), QStringLiteral("Do you want to save changes?"));
    QCOMPARE(rig.readData(), before);

    ModalChain again;
    again.then(kPasswordPrompt, typePassword(QStringLiteral("Old"))).start();
    QVERIFY(rig.restart());
    QVERIFY(again.finished());
    ModalChain change;
    change.then(kNewPasswordDialog, changePassword({"Old", "New", "New"})).start();
    rig.w().PasswordBtnClick();
    QVERIFY(rig.w().SaveBtnClick());
    QVERIFY(core::UnlockNotebook(rig.readData(), "New"));
    QVERIFY(!core::UnlockNotebook(rig.readData(), "Old"));
    QCOMPARE(rig.readData(), core::EncodeNotebook(kNotes, "New"));
}

void WindowPasswordTest::dataFileNameRules_data() {
    QTest::addColumn<QString>("subdir"); // made inside ProgramDir ("" = none)
    QTest::addColumn<QString>("typed");  // typed into the file dialog; "@" stands for another folder
    QTest::addColumn<QString>("stored"); // the expected DataFileName; "@" as above
    QTest::newRow("no dot: .zlv appended") << ""
                                           << "notes"
                                           << "notes.zlv";
    QTest::newRow("own extension kept") << ""
                                        << "notes.txt"
                                        << "notes.txt";
    QTest::newRow("in a subfolder") << "sub"
                                    << "sub/work.zlv"
                                    << "sub/work.zlv";
    QTest::newRow("dot in a folder name") << "my.files"
                                          << "my.files/notes"
                                          << "my.files/notes";
    QTest::newRow("outside: full name") << ""
                                        << "@/notes"
                                        << "@/notes.zlv";
}

void WindowPasswordTest::dataFileNameRules() {
    QFETCH(QString, subdir);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    WindowFixture rig(WindowFixture::Screen::Large);
    QTemporaryDir elsewhere;
    typed.replace(QLatin1Char('@'), elsewhere.path());
    stored.replace(QLatin1Char('@'), elsewhere.path());
    if (!subdir.isEmpty())
        QVERIFY(QDir(rig.programDir()).mkdir(subdir));
    rig.writeNotebook(kNotes, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();

    ModalChain chain;
    chain.then(kFileDialog, chooseFile(typed))
        .then("Open/create data file", pressButton(QMessageBox::Yes)) // create it: yes
        .start();
    QVERIFY(w.OpenDataFile(true));
    QVERIFY(chain.finished());
    QCOMPARE(w.DataFileName, stored);
    QCOMPARE(w.store().count(), 0);
    QCOMPARE(w.CurFolder, -1);

    // The name is used relative to ProgramDir (or as the full name): the first save creates the file there.
    QVERIFY(w.SaveBtnClick());
    const QString file = QDir::isAbsolutePath(stored) ? stored : rig.path(stored);
    QVERIFY2(QFileInfo::exists(file), qPrintable(file));
    QCOMPARE(quit(w), QStringList());
    QVERIFY(rig.restart());
    QCOMPARE(rig.w().DataFileName, stored);
}

void WindowPasswordTest::openingTheOpenFileAgain() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    w.Contents()->setPlainText(QStringLiteral("edited, not saved"));
    QVERIFY(w.Changed);

    ModalChain chain;
    chain.then(kFileDialog, chooseFile(QStringLiteral("Zelvo.zlv")))
        .then(kPlain, pressButton(QMessageBox::No)) // do not save
        .then(kPasswordPrompt, typePassword(QStringLiteral("Secret")))
        .start();
    QVERIFY(activate(w));
    QTest::keyClick(w.Folders, Qt::Key_O, Qt::ControlModifier); // Ctrl+O
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(1), QStringLiteral("Zelvo for Windows"));
    QCOMPARE(chain.texts.at(1), QStringLiteral("Do you want to save changes in Zelvo.zlv ?"));
    QCOMPARE(chain.titles.at(2), QStringLiteral("Zelvo for windows"));
    QCOMPARE(w.Contents()->toPlainText(), QStringLiteral("first line\nsecond line\n"));
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    QVERIFY(!w.Changed);
}

void WindowPasswordTest::saveQuestionBeforeNewFile_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("No: Changed stays set") << false;
    QTest::newRow("Yes: saved first") << true;
}

void WindowPasswordTest::saveQuestionBeforeNewFile() {
    QFETCH(bool, save);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    const QByteArray before = rig.readData();
    w.Contents()->setPlainText(QStringLiteral("edited"));
    ModalChain chain;
    chain.then(kFileDialog, chooseFile(QStringLiteral("fresh.zlv")))
        .then("Open/create data file", pressButton(QMessageBox::Yes)) // create it
        .then(kPlain, pressButton(save ? QMessageBox::Yes : QMessageBox::No))
        .start();
    QVERIFY(w.OpenDataFile(true));
    QVERIFY(chain.finished());
    QCOMPARE(w.DataFileName, QStringLiteral("fresh.zlv"));
    QCOMPARE(w.store().count(), 0);
    QCOMPARE(w.Changed, !save);
    if (save) {
        QCOMPARE(rig.readData(), core::EncodeNotebook({{"Notes", "edited\r\n"}, {"Ideas", "x\r\n"}}, ""));
        return;
    }
    QCOMPARE(rig.readData(), before);

    // So the exit asks about the new, empty notebook.
    ModalChain leave;
    leave.then(kPlain, pressButton(QMessageBox::Yes)).start();
    w.QuitBtnClick();
    QVERIFY(leave.finished());
    QCOMPARE(leave.texts.at(0), QStringLiteral("Do you want to save changes?"));
    QCOMPARE(rig.readFile(QStringLiteral("fresh.zlv")), QByteArray("\r\n"));
}

void WindowPasswordTest::openButtonCancelledReturnsToPrompt() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "alpha");
    ModalChain chain;
    chain.then(kPasswordPrompt, clickChild(QStringLiteral("Open_Create_FileBtn")))
        .then(kFileDialog, answerWithEscape()) // the file dialog: cancelled
        .then(kPasswordPrompt, typePassword(QStringLiteral("alpha")))
        .start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(2), QStringLiteral("Zelvo for windows"));
    QCOMPARE(rig.w().DataFileName, QStringLiteral("Zelvo.zlv"));
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
}

void WindowPasswordTest::cancelAtSaveQuestionChangesNothing() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "");
    rig.writeNotebook(kOther, "", QStringLiteral("other.zlv"));
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    w.Contents()->setPlainText(QStringLiteral("edited"));
    ModalChain chain;
    chain.then(kFileDialog, chooseFile(QStringLiteral("other.zlv")))
        .then(kPlain, pressButton(QMessageBox::Cancel))
        .start();
    QVERIFY(!w.OpenDataFile(true));
    QVERIFY(chain.finished());
    QCOMPARE(w.DataFileName, QStringLiteral("Zelvo.zlv"));
    QCOMPARE(w.Contents()->toPlainText(), QStringLiteral("edited"));
    QVERIFY(w.Changed);
}

void WindowPasswordTest::plainLookingEncipheredFileAsksForPassword() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kMend8, kLooksPlainPassword);
    const QByteArray file = rig.readData();
    QVERIFY(core::IsFolderHeader(core::FirstLine(file))); // it looks like a notebook without password
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QString::fromLatin1(kLooksPlainPassword))).start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QCOMPARE(rig.names(), QStringList{"Notes"});
    QCOMPARE(rig.w().Contents()->toPlainText(), QStringLiteral("secret text\n"));
}

// Ctrl+O on a named pipe that nothing writes to: the window says why it cannot read it and goes on.
void WindowPasswordTest::openingANamedPipeTellsAndDoesNotWait() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    const QString pipe = rig.path(QStringLiteral("pipe.zlv"));
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ModalChain chain;
    chain.then(kFileDialog, chooseFile(pipe)).then(kError, pressButton(QMessageBox::Ok)).start();
    QVERIFY(activate(w));
    QTest::keyClick(w.Folders, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(1), QStringLiteral("Error"));
    QVERIFY2(chain.texts.at(1).contains(QStringLiteral("It is a named pipe, not a regular file.")),
             qPrintable(chain.texts.at(1)));
    QCOMPARE(w.store().count(), 0);
}

void WindowPasswordTest::copiesOfAPasswordNotebookAreSecretAndCleared() {
    const auto hint = [](QClipboard::Mode mode = QClipboard::Clipboard) {
        const QMimeData* data = QApplication::clipboard()->mimeData(mode);
        return data ? data->data(QStringLiteral("x-kde-passwordManagerHint")) : QByteArray("<none>");
    };
    const auto copyFirstLine = [](WindowFixture& rig) {
        QTextCursor cursor = rig.contents()->textCursor();
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        rig.contents()->setTextCursor(cursor);
        rig.w().CopyMnuClick();
    };
    {
        WindowFixture rig(WindowFixture::Screen::Large);
        rig.writeNotebook(kNotes, "Secret");
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
        QVERIFY(rig.restart());
        copyFirstLine(rig);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first"));
        QCOMPARE(hint(), QByteArray("secret"));
        rig.w().contentsStack().clearSecretClipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString());

        // What the user copied elsewhere since is not the program's to clear, at exit either.
        copyFirstLine(rig);
        QApplication::clipboard()->setText(QStringLiteral("elsewhere"));
        rig.window.reset();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("elsewhere"));
    }
    {
        WindowFixture rig(WindowFixture::Screen::Large);
        rig.writeNotebook(kNotes, "Secret");
        ModalChain chain;
        chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
        QVERIFY(rig.restart());
        copyFirstLine(rig);
        rig.window.reset(); // the exit clears the program's own secret copy
        QCOMPARE(QApplication::clipboard()->text(), QString());
    }
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes);
    QVERIFY(rig.restart());
    copyFirstLine(rig);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first"));
    QCOMPARE(hint(), QByteArray());
    rig.window.reset(); // a notebook without a password: its copies stay
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first"));
}

// The text area a copy came from may be kept hidden or dropped (the notebook read again) while the copy
// is still on the clipboard: the copy stays there until the lock, which clears it and drops the kept text
// areas with their texts.
void WindowPasswordTest::aSecretCopyOutlivesItsTextAreaUntilTheLock() {
    core::Folders folders;
    for (int i = 0; i < 4; ++i)
        folders.push_back({"F" + QByteArray::number(i), "word" + QByteArray::number(i) + "\r\n"});
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(folders, "Secret");
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
    QVERIFY(rig.restart());
    rig.activate();
    const QPointer<ui::ContentsEdit> first = rig.contents();
    first->selectAll();
    rig.w().CopyMnuClick();
    for (int i = 0; i < 3; ++i)
        rig.key(Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(rig.w().contentsStack().keptCount(), 3);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("word0\n"));

    rig.w().LoadData();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("word0\n"));
    for (int i = 0; i < 2; ++i)
        rig.key(Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(rig.w().LockNotebook());
    QCOMPARE(QApplication::clipboard()->text(), QString());
    QCOMPARE(rig.w().contentsStack().keptCount(), 0);
}

void WindowPasswordTest::idleTimeLocksAndTheNextShowAsks() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    rig.writeSettings("[Zelvo for Windows]\r\nLock after seconds=1\r\n");
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
    QVERIFY(rig.restart());
    rig.activate();
    TDravena& w = rig.w();
    rig.contents()->moveCursor(QTextCursor::End);
    rig.type(QStringLiteral("more"));
    QVERIFY(w.Changed);
    QTRY_VERIFY_WITH_TIMEOUT(w.isLocked(), 5000);
    QVERIFY(!w.isVisible());
    QVERIFY(w.password().isEmpty());
    QCOMPARE(w.store().count(), 0);
    QCOMPARE(rig.contents()->toPlainText(), QString());
    // The change was saved before the notes were forgotten.
    const auto saved = core::UnlockNotebook(rig.readData(), "Secret");
    QVERIFY(saved);
    QCOMPARE(saved->folders.at(0).text, QByteArray("first line\r\nsecond line\r\nmore\r\n"));

    ModalChain unlock;
    unlock.then(kPasswordPrompt, typePassword(QStringLiteral("wrong")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("Secret")))
        .start();
    w.PostWakeUp();
    QTRY_VERIFY(unlock.finished());
    QCOMPARE(unlock.texts.at(1), kWrong);
    QTRY_VERIFY(!w.isLocked());
    QVERIFY(w.isVisible());
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    QCOMPARE(w.password().toByteArray(), QByteArray("Secret"));
}

// The idle lock counts from the last key: typing every 0.4 s keeps a 1 s lock off, the first pause lets it come.
void WindowPasswordTest::typingPostponesTheIdleLock() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    rig.writeSettings("[Zelvo for Windows]\r\nLock after seconds=1\r\n");
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
    QVERIFY(rig.restart());
    rig.activate();
    rig.contents()->moveCursor(QTextCursor::End);
    for (int i = 0; i < 6; ++i) {
        rig.type(QStringLiteral("x"));
        QTest::qWait(400);
        QVERIFY2(!rig.w().isLocked(), qPrintable(QStringLiteral("locked while typing, after key %1").arg(i + 1)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.w().isLocked(), 3000);
}

void WindowPasswordTest::theScreenLockLocksOnlyWhenLockingIsOn_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("locks");
    QTest::newRow("locking off (the default)") << QByteArray() << false;
    QTest::newRow("locking off") << QByteArray("[Zelvo for Windows]\r\nLock after seconds=0\r\n") << false;
    QTest::newRow("locking on") << QByteArray("[Zelvo for Windows]\r\nLock after seconds=300\r\n") << true;
}

void WindowPasswordTest::theScreenLockLocksOnlyWhenLockingIsOn() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, locks);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    if (!settings.isEmpty())
        rig.writeSettings(settings);
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
    QVERIFY(rig.restart());
    rig.activate();
    rig.w().ScreenLocked();
    QCOMPARE(rig.w().isLocked(), locks);
    QCOMPARE(rig.w().isVisible(), !locks);
    QCOMPARE(rig.names().isEmpty(), locks);
}

void WindowPasswordTest::trayLockNeedsAPasswordAndASavedNotebook() {
    WindowFixture plain(WindowFixture::Screen::Large);
    plain.writeNotebook(kNotes);
    QVERIFY(plain.restart());
    QVERIFY(!plain.action("LockMnu")->isVisible());
    QVERIFY(!plain.w().LockNotebook());
    QVERIFY(plain.w().isVisible());
    plain.window.reset();

    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Secret");
    const QByteArray before = rig.readData();
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("Secret"))).start();
    QVERIFY(rig.restart());
    QAction* lock = rig.action("LockMnu");
    QVERIFY(lock->isVisible());
    // A save that fails keeps the notebook open, and says why.
    rig.w().Changed = true;
    QVERIFY(QFile::remove(rig.dataPath()));
    QVERIFY(QDir().mkdir(rig.dataPath()));
    ModalChain failure;
    failure.then(kError, pressButton(QMessageBox::Ok)).start();
    lock->trigger();
    QVERIFY(failure.finished());
    QCOMPARE(failure.titles.at(0), QStringLiteral("Error"));
    QVERIFY(!rig.w().isLocked());
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    QVERIFY(QDir().rmdir(rig.dataPath()));
    rig.writeData(before);
    rig.w().Changed = false;
    lock->trigger();
    QVERIFY(rig.w().isLocked());
    QVERIFY(!lock->isVisible());
    QCOMPARE(rig.readData(), before); // nothing changed: nothing written
}

void WindowPasswordTest::strongEncryptionThroughTheDialog() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook(kNotes, "Old");
    ModalChain start;
    start.then(kPasswordPrompt, typePassword(QStringLiteral("Old"))).start();
    QVERIFY(rig.restart());
    bool shownStrong = true;
    ModalChain change;
    change
        .then(kNewPasswordDialog,
              changePassword({"Old", "Old", "Old", QStringLiteral("ChangeBtn"), true, &shownStrong}))
        .start();
    rig.w().PasswordBtnClick();
    QVERIFY(change.finished());
    QVERIFY(!shownStrong);
    QVERIFY(rig.w().SaveBtnClick());
    QVERIFY(core::strong::LooksStrong(rig.readData()));

    // Restarted: the prompt opens it (a wrong password as for any notebook), a save keeps it strong.
    ModalChain again;
    again.then(kPasswordPrompt, typePassword(QStringLiteral("old")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("Old")))
        .start();
    QVERIFY(rig.restart());
    QVERIFY(again.finished());
    QCOMPARE(again.texts.at(1), kWrong);
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    rig.w().Changed = true;
    QVERIFY(rig.w().SaveBtnClick());
    QVERIFY(core::strong::LooksStrong(rig.readData()));
    ModalChain back;
    back.then(kNewPasswordDialog,
              changePassword({"Old", "Old", "Old", QStringLiteral("ChangeBtn"), false, &shownStrong}))
        .start();
    rig.w().PasswordBtnClick();
    QVERIFY(back.finished());
    QVERIFY(shownStrong);
    QVERIFY(rig.w().SaveBtnClick());
    QVERIFY(!core::strong::LooksStrong(rig.readData()));
    QVERIFY(core::UnlockNotebook(rig.readData(), "Old"));
}

namespace {

// A strong notebook of kNotes at `limits`; limits above the most allowed are written into the header of a
// cheap one (its tag then fails, but nothing may get that far).
QByteArray StrongNotebook(const core::strong::KdfLimits& limits) {
    using namespace core::strong;
    const QByteArray plain = core::EncodeNotebook(kNotes, {});
    if (LimitsAcceptable(limits))
        return Seal(plain, *Key::Create("pw", limits), 1);
    QByteArray file = Seal(plain, *Key::Create("pw", {1, 8192}), 1);
    qToLittleEndian(limits.passes, file.data() + 16);
    qToLittleEndian(limits.memoryBytes, file.data() + 24);
    return file;
}

} // namespace

// A file that asks for more than Zelvo derives a key with is named so before a password is typed, and
// after each one, at once; a weak key opens with a warning, and the "Strong encryption" box rewrites it.
void WindowPasswordTest::strongKeyLimitsAtThePrompt() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeData(StrongNotebook({64, std::uint64_t(2) << 30}));
    QElapsedTimer timer;
    ModalChain refused;
    refused.then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, typePassword(QStringLiteral("pw")))
        .then(kError, pressButton(QMessageBox::Ok))
        .then(kPasswordPrompt, clickChild(QStringLiteral("CancelBtn")))
        .start();
    timer.start();
    QVERIFY(!rig.restart());
    QVERIFY(refused.finished());
    QVERIFY2(timer.elapsed() < 20000, "64 passes over 2 GiB would take minutes");
    for (const int i : {0, 2})
        QVERIFY2(refused.texts.at(i).contains(QStringLiteral("the file asks for more memory than Zelvo allows")),
                 qPrintable(refused.texts.at(i)));

    rig.window.reset();
    rig.writeData(StrongNotebook({1, 8704}));
    ModalChain weak;
    weak.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).then(kPlain, pressButton(QMessageBox::Ok)).start();
    QVERIFY(rig.restart());
    QVERIFY(weak.finished());
    QVERIFY2(weak.texts.at(1).contains(QStringLiteral("the notebook's key is weak: it was derived with 1 pass over "
                                                      "8704 bytes")),
             qPrintable(weak.texts.at(1)));
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    ModalChain change;
    change.then(kNewPasswordDialog, changePassword({"pw", "pw", "pw", QStringLiteral("ChangeBtn"), true})).start();
    rig.w().PasswordBtnClick();
    QVERIFY(change.finished());
    QVERIFY(rig.w().SaveBtnClick());
    QCOMPARE(core::strong::ParseHeader(rig.readData())->limits, core::strong::DefaultLimits());
}

// The prompt's Argon2id derivation runs on a worker thread: the event loop goes on meanwhile (a timer
// fires), the prompt says that it works, and a derivation cancelled with Escape is dropped while the
// prompt stays for the password.
void WindowPasswordTest::theKeyIsDerivedOffTheWindowsThread() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeData(StrongNotebook({4, 256 << 20})); // a derivation of a second or so
    bool cancelled = false, typedAgain = false, shownWorking = true, busyCursor = true;
    int firedWhileDeriving = 0;
    QTimer observer; // fires only while the event loop runs
    QObject::connect(&observer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<ui::TCheckPassDlg*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (dialog->working()) {
            shownWorking = shownWorking && dialog->Working->isVisible() && !dialog->Pass->isEnabled();
            busyCursor = busyCursor && dialog->cursor().shape() == Qt::BusyCursor;
            if (!cancelled) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                cancelled = true;
            } else {
                ++firedWhileDeriving;
            }
        } else if (cancelled && !typedAgain) {
            typedAgain = true;
            QVERIFY(dialog->isVisible()); // the prompt stayed, its field empty for the password
            QVERIFY(dialog->Pass->text().isEmpty());
            QTimer::singleShot(0, dialog, [dialog] { typePassword(QStringLiteral("pw"))(dialog); });
        }
    });
    observer.start(20);
    ModalChain chain;
    chain.then(kPasswordPrompt, typePassword(QStringLiteral("pw"))).start();
    QVERIFY(rig.restart());
    QVERIFY(chain.finished());
    QVERIFY(cancelled && typedAgain);
    QVERIFY(shownWorking);
    QVERIFY(busyCursor);
    QVERIFY2(firedWhileDeriving >= 10, qPrintable(QString::number(firedWhileDeriving)));
    QCOMPARE(rig.names(), QStringList({"Notes", "Ideas"}));
    QCOMPARE(rig.w().password().toByteArray(), QByteArray("pw"));
}

QTEST_MAIN(WindowPasswordTest)
#include "window_password_test.moc"
