#include "assets.h"
#include "platform/screen_info.h"
#include "platform/single_instance.h"
#include "platform/sound_output.h"
#include "platform/tray_shell.h"
#include "ui/dravena.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvo"));
    zelvo::assets::InitAssets();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zelvo/zelvo.png")));
    // The window hides instead of closing; only the exit commands end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    zelvo::platform::SingleInstance instance;
    if (!instance.isFirstInstance()) {
        instance.sendWakeUp(); // a running copy shows itself; this one ends either way
        return 0;
    }

    // The platform services outlive the window that uses them.
    zelvo::platform::QtTrayShell tray;
    zelvo::platform::QtSoundOutput sound;
    zelvo::platform::QtScreenInfo screen;
    zelvo::ui::TDravena window({.tray = tray, .sound = sound, .screen = screen});
    QObject::connect(&instance, &zelvo::platform::SingleInstance::wakeUpRequested, &window,
                     &zelvo::ui::TDravena::PostWakeUp);
    if (!window.FormCreate())
        return 0; // the user gave up at the password prompt, or exited while the program waited in the tray
    return QApplication::exec();
}
