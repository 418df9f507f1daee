#pragma once

// The main window under test: a program folder of its own, the fake platform services, a notebook
// written into the folder, and the window created over them.

#include "core/notebook_file.h"
#include "fakes/fake_screen_info.h"
#include "fakes/fake_tray_shell.h"
#include "fakes/modal.h"
#include "fakes/recording_sound_output.h"
#include "ui/contents_edit.h"
#include "ui/dravena.h"
#include "ui/folder_store.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace zelvo::test {

class WindowFixture {
public:
    QTemporaryDir dir;
    FakeTrayShell tray;
    FakeScreenInfo screen;
    RecordingSoundOutput sound;
    std::unique_ptr<ui::TDravena> window;

    QString programDir() const { return dir.path() + QLatin1Char('/'); }
    QString dataPath() const { return programDir() + QStringLiteral("Zelvo.zlv"); }

    // Writes the notebook file as the program writes it (plain when `password` is empty).
    void writeNotebook(const core::Folders& folders, QByteArrayView password = {}) const {
        writeData(core::EncodeNotebook(folders, password));
    }
    void writeData(const QByteArray& bytes) const { writeFile(dataPath(), bytes); }
    // The settings file the start-up reads.
    void writeSettings(const QByteArray& bytes) const { writeFile(programDir() + QStringLiteral("Zelvo.ini"), bytes); }
    // Settings that make the start-up wait in the tray.
    static constexpr const char* kWaitInTray = "[Zelvo for Windows]\r\nShow Zelvo at startup=0\r\n";
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QByteArray readData() const {
        QFile f(dataPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A fixture whose notebook holds `folders` (an empty file for none), started.
    static std::unique_ptr<WindowFixture> started(const core::Folders& folders) {
        auto f = std::make_unique<WindowFixture>();
        f->writeNotebook(folders);
        if (!f->start())
            qFatal("the window did not start");
        return f;
    }

    // Constructs the window without starting it.
    ui::TDravena& construct() {
        window = std::make_unique<ui::TDravena>(ui::TDravenaOptions{programDir(), &tray, &sound, &screen});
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

    ui::TDravena& w() const { return *window; }
    ui::ContentsEdit* contents() const { return window->Contents; }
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
    // A key as the user presses it: to the widget that has the focus, or the window.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) const {
        QWidget* target = focused();
        QTest::keyClick(target ? target : window.get(), k, mods);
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

// Folders from name and text literals.
inline core::Folders makeFolders(std::initializer_list<std::pair<const char*, const char*>> list) {
    core::Folders folders;
    for (const auto& [name, text] : list)
        folders.push_back({QByteArray(name), QByteArray(text)});
    return folders;
}

} // namespace zelvo::test
