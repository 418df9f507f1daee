// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window under test: a program folder of its own, the fake platform services, a notebook
// written into the folder, and the window created over them; windows can be made over the folder one
// after the other, as runs of the program are. Also a chain of answers for the modal dialogs a window
// opens one after the other.

#include "core/folder_store.h"
#include "core/notebook_file.h"
#include "fakes/fake_screen_info.h"
#include "fakes/fake_tray_shell.h"
#include "fakes/modal.h"
#include "fakes/recording_session_end.h"
#include "fakes/recording_sound_output.h"
#include "ui/about_dlg.h"
#include "ui/add_edit.h"
#include "ui/check_pass_dlg.h"
#include "ui/contents_edit.h"
#include "ui/contents_stack.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/help_dlg.h"
#include "ui/new_pass_dlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace zelvo::test {

// The modals the main window opens, as an answer expects them: the dialogs by their class, the message
// boxes by their caption.
inline const Expected kPasswordPrompt = Expected::dialog<ui::TCheckPassDlg>();
inline const Expected kNewPasswordDialog = Expected::dialog<ui::TNewPassDlg>();
inline const Expected kFolderNameDialog = Expected::dialog<ui::TAddEdit>();
inline const Expected kAboutBox = Expected::dialog<ui::TAboutDlg>();
inline const Expected kHelpWindow = Expected::dialog<ui::THelpDlg>();
inline const Expected kFileDialog = Expected::dialog<QFileDialog>();
inline const Expected kConfirm = "Confirm";
inline const Expected kError = "Error";
inline const Expected kPlain = "Zelvo for Windows";

class WindowFixture {
public:
    // The screen the window is laid out on: the fake's own, or one of 1280 x 1024 with the panel along
    // its bottom edge for the tests that check placements in numbers.
    enum class Screen { Fake, Large };

    explicit WindowFixture(Screen size = Screen::Fake) {
        if (size == Screen::Large) {
            screen.screen = QRect(0, 0, 1280, 1024);
            screen.taskbar = QRect(0, 994, 1280, 30);
        }
    }

    QTemporaryDir dir;
    FakeTrayShell tray;
    FakeScreenInfo screen;
    RecordingSoundOutput sound;
    std::unique_ptr<ui::TDravena> window;

    // How long one window may live in a test. A start-up that waits in the tray with nobody to click, or a
    // dialog that nobody answers, would otherwise hold the test until CTest's timeout: past this the
    // watchdog fails the test, closes what is open and ends the wait.
    static constexpr int kWatchdogMs = 60000;

    QString programDir() const { return dir.path() + QLatin1Char('/'); }
    // A file of the program folder.
    QString path(const QString& name) const { return programDir() + name; }
    QString dataPath() const { return path(QStringLiteral("Zelvo.zlv")); }

    // Writes a notebook file as the program writes it (plain when `password` is empty): the data file,
    // or another one of the program folder.
    void writeNotebook(const core::Folders& folders, QByteArrayView password = {},
                       const QString& name = QStringLiteral("Zelvo.zlv")) const {
        writeFile(path(name), core::EncodeNotebook(folders, password));
    }
    void writeData(const QByteArray& bytes) const { writeFile(dataPath(), bytes); }
    // The settings file the start-up reads.
    void writeSettings(const QByteArray& bytes) const { writeFile(path(QStringLiteral("Zelvo.ini")), bytes); }
    // Settings that make the start-up wait in the tray.
    static constexpr const char* kWaitInTray = "[Zelvo for Windows]\r\nShow Zelvo at startup=0\r\n";
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    // A file of the program folder (empty when it cannot be read).
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray readData() const {
        landSave();
        return readFile(QStringLiteral("Zelvo.zlv"));
    }

    // A fixture whose notebook holds `folders` (an empty file for none), started.
    static std::unique_ptr<WindowFixture> started(const core::Folders& folders) {
        auto f = std::make_unique<WindowFixture>();
        f->writeNotebook(folders);
        if (!f->start())
            qFatal("the window did not start");
        return f;
    }

    // Constructs the window without starting it (the one there was is destroyed first).
    ui::TDravena& construct() {
        window.reset();
        window = std::make_unique<ui::TDravena>(
            ui::TDravenaOptions{.tray = tray, .sound = sound, .screen = screen, .programDir = programDir()});
        armWatchdog();
        return *window;
    }
    // Constructs and starts the window (the notebook file must be plain, or a prompt must be answered),
    // then makes it the active window so that its shortcuts and focus work.
    bool start() {
        if (!window)
            construct();
        if (!window->FormCreate())
            return false;
        activate();
        return true;
    }
    void activate() const {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    // A new run of the program over the folder: a new window (the one there was is destroyed first)
    // through its start-up sequence, left as the start-up leaves it. False when the start-up ended the
    // program (the password prompt was abandoned).
    bool restart() {
        construct();
        const bool ok = window->FormCreate();
        QCoreApplication::processEvents();
        return ok;
    }

    ui::TDravena& w() const { return *window; }
    ui::ContentsEdit* contents() const { return window->Contents(); }
    QComboBox* folders() const { return window->Folders; }

    template <typename T = QWidget> T* child(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QAction* action(const char* name) const { return child<QAction>(name); }

    // The folder names in list order.
    QStringList names() const {
        QStringList list;
        for (int i = 0; i < window->store().count(); ++i)
            list << window->store().name(i);
        return list;
    }
    // Folder i's stored text (after the text area has been stored back).
    QByteArray storedText(int i) const { return window->store().text(i).value_or(QByteArray()); }

    // The offscreen platform has no window manager to give the activation back to the main window when
    // a dialog closes; this does what the window manager would.
    void reactivate() const {
        if (!QApplication::activeModalWidget() && !QApplication::activeWindow() && window->isVisible())
            activate();
    }
    // The control that has (or, in the window when it is active again, will have) the keyboard focus.
    QWidget* focused() const {
        reactivate();
        return QApplication::focusWidget();
    }
    // A key as the user presses it: to the widget that has the focus, or the window. A save it starts goes
    // on in the background: the key's effects are looked at once it has landed.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
        QWidget* target = focused();
        QTest::keyClick(target ? target : window.get(), k, mods);
        landSave();
    }
    // Waits for the save in flight, if any, and lets it land (a box it shows is answered as any other).
    void landSave() const {
        if (window)
            QVERIFY(window->waitForSave());
    }
    void type(const QString& text) const {
        QWidget* target = focused();
        QTest::keyClicks(target ? target : window.get(), text);
    }
    // Lets posted events (undo, the Tab spaces, the wake-up) arrive.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

private:
    void armWatchdog() {
        m_watchdog = std::make_unique<QTimer>();
        m_watchdog->setSingleShot(true);
        QObject::connect(m_watchdog.get(), &QTimer::timeout, [this] {
            QTest::qFail("the window's watchdog fired: a wait or a dialog that nothing ended", __FILE__, __LINE__);
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            closeLeftoverModals();
            if (window)
                window->RequestShow();
        });
        m_watchdog->start(kWatchdogMs);
    }

    std::unique_ptr<QTimer> m_watchdog;
    UnansweredModalGuard m_modalGuard; // a modal that nothing answers fails at once, not at the watchdog
};

// Answers a modal as Escape would: a message box with its escape button, a dialog with Cancel.
inline std::function<void(QWidget*)> answerWithEscape() {
    return [](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box && box->escapeButton())
            box->escapeButton()->click();
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    };
}

// Answers modal dialogs in the order they come. Each step arms the next one before it acts, so a step
// whose action opens another modal (a file dialog asking whether to create the file) is answered too.
class ModalChain {
public:
    using Step = ModalAnswer::Answer;

    // The next modal must be `expected`; `step` answers it.
    ModalChain& then(Expected expected, Step step) {
        m_expected.push_back(std::move(expected));
        m_steps.push_back(std::move(step));
        return *this;
    }
    // Arms the first step; the chain then answers as the modals appear.
    void start() { arm(0); }

    int answered() const { return static_cast<int>(titles.size()); }
    bool finished() const { return answered() == static_cast<int>(m_steps.size()); }

    // What each answered modal showed: its caption, and its text when it was a message box.
    QStringList titles;
    QStringList texts;

private:
    void arm(size_t i) {
        if (i >= m_steps.size())
            return;
        m_answers.push_back(std::make_unique<ModalAnswer>(m_expected[i], [this, i](QWidget* modal) {
            titles << modal->windowTitle();
            auto* box = qobject_cast<QMessageBox*>(modal);
            texts << (box ? shownText(box) : QString());
            arm(i + 1);
            m_steps[i](modal);
        }));
    }

    std::vector<Expected> m_expected;
    std::vector<Step> m_steps;
    std::vector<std::unique_ptr<ModalAnswer>> m_answers;
};

// Types into a named line edit of the modal, then clicks a named button.
inline ModalChain::Step typeAndClick(const QString& edit, const QString& text, const QString& button) {
    return [=](QWidget* modal) {
        if (auto* e = modal->findChild<QLineEdit*>(edit))
            e->setText(text);
        clickChild(button)(modal);
    };
}

// The password prompt: type the password and press OK.
inline ModalChain::Step typePassword(const QString& password) {
    return typeAndClick(QStringLiteral("Pass"), password, QStringLiteral("OkBtn"));
}

// The file dialog: type a name (full or relative to the folder shown) and accept it.
inline ModalChain::Step chooseFile(const QString& name) {
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            closeLeftoverModals();
            return;
        }
        if (auto* e = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            e->setText(name);
        static_cast<QDialog*>(dialog)->accept(); // the dialog's own check of the name runs
    };
}

// Looks at the modal first, then answers it.
inline ModalChain::Step inspect(std::function<void(QWidget*)> look, ModalChain::Step answer) {
    return [=](QWidget* modal) {
        look(modal);
        answer(modal);
    };
}

// Exit through the exit command; any question or message it shows is recorded and dismissed.
inline QStringList quit(ui::TDravena& w) {
    QStringList shown;
    ModalAnswer unexpected(Expected::any(), [&](QWidget* m) {
        shown << m->windowTitle();
        closeLeftoverModals();
    });
    w.QuitBtnClick();
    return shown;
}

// Gives a window the keyboard, as the window manager does (for instance once a prompt has closed), and
// waits until it has it.
inline bool activate(QWidget& w) {
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// Folders from name and text literals.
inline core::Folders makeFolders(std::initializer_list<std::pair<const char*, const char*>> list) {
    core::Folders folders;
    for (const auto& [name, text] : list)
        folders.push_back({QByteArray(name), QByteArray(text)});
    return folders;
}

// The three-folder notebook most window tests start from.
inline const core::Folders kThree = makeFolders({{"One", "first\r\n"}, {"Two", "second\r\n"}, {"Three", "third\r\n"}});

} // namespace zelvo::test
