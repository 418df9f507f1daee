#pragma once

// A main window over a temporary program folder with fake platform services, and a chain of answers
// for the modal dialogs it opens one after the other.

#include "core/notebook_file.h"
#include "fakes/fake_screen_info.h"
#include "fakes/fake_tray_shell.h"
#include "fakes/modal.h"
#include "fakes/recording_sound_output.h"
#include "ui/dravena.h"
#include "ui/folder_store.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

namespace zelvo::test {

// Answers modal dialogs in the order they come. Each step arms the next one before it acts, so a step
// whose action opens another modal (a file dialog asking whether to create the file) is answered too.
class ModalChain {
public:
    using Step = ModalAnswer::Answer;

    ModalChain& then(Step step) {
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
        m_answers.push_back(std::make_unique<ModalAnswer>([this, i](QWidget* modal) {
            titles << modal->windowTitle();
            auto* box = qobject_cast<QMessageBox*>(modal);
            texts << (box ? box->text() : QString());
            arm(i + 1);
            m_steps[i](modal);
        }));
    }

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
    ModalAnswer unexpected([&](QWidget* m) {
        shown << m->windowTitle();
        closeLeftoverModals();
    });
    w.QuitBtnClick();
    return shown;
}

// Gives a window the keyboard, as the window manager does (for instance once a prompt has closed).
inline bool activate(QWidget& w) {
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}

// The folder names in list order, the current folder first.
inline QStringList folderNames(ui::TDravena& w) {
    QStringList names;
    for (int i = 0; i < w.store().count(); ++i)
        names << w.store().name(i);
    return names;
}

// A program folder with its fake services; windows are made over it one after the other, as runs of the
// program are.
class WindowRig {
public:
    WindowRig() {
        screen.screen = QRect(0, 0, 1280, 1024);
        screen.taskbar = QRect(0, 994, 1280, 30);
    }

    QString programDir() const { return dir.path() + QLatin1Char('/'); }
    QString path(const QString& name) const { return programDir() + name; }

    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile f(path(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray readFile(const QString& name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeNotebook(const core::Folders& folders, const QByteArray& password,
                       const QString& name = QStringLiteral("Zelvo.zlv")) const {
        writeFile(name, core::EncodeNotebook(folders, password));
    }
    void writeIni(const QByteArray& text) const { writeFile(QStringLiteral("Zelvo.ini"), text); }

    // A new window over the folder (the last one is destroyed first).
    ui::TDravena& make() {
        window.reset();
        window = std::make_unique<ui::TDravena>(ui::TDravenaOptions{programDir(), &tray, &sound, &screen});
        return *window;
    }
    // A new window through its start-up sequence; false when the password prompt was abandoned.
    bool start() {
        make();
        const bool ok = window->FormCreate();
        QCoreApplication::processEvents();
        return ok;
    }
    ui::TDravena& w() { return *window; }

    QTemporaryDir dir;
    FakeTrayShell tray;
    RecordingSoundOutput sound;
    FakeScreenInfo screen;
    std::unique_ptr<ui::TDravena> window;
};

} // namespace zelvo::test
