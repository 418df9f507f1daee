// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets.h"
#include "core/version.h"
#include "platform/desktop_session.h"
#include "platform/screen_info.h"
#include "platform/screen_lock_signals.h"
#include "platform/single_instance.h"
#include "platform/system_sound_output.h"
#include "platform/termination_signals.h"
#include "platform/tray_shell.h"
#include "ui/dravena.h"
#include "ui/message_boxes.h"
#include "ui/pictures.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <optional>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) { // answered without a display
        std::printf("zelvo %s\n", zelvo::core::kVersion);
        return 0;
    }
#if defined(__GLIBC__)
    // Big buffers (a folder's text, a file's bytes, the text area's text as it grows) are mapped on
    // their own and given back whole when freed. By default glibc raises this limit to the size of each
    // big buffer freed, after which buffers of up to 32 MiB come from the heap, where a growing buffer is
    // copied instead of remapped and freed room is kept: a 10 MiB folder then peaked 40 MiB higher.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    // Regular expressions are matched without Qt's JIT: its per-thread stacks are freed when a thread ends,
    // and on Windows that of the save's thread crashed the exit. Zelvo's expressions match short names.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // Taken before the X11 platform takes DESKTOP_STARTUP_ID out of the environment.
    const QByteArray launchToken = zelvo::platform::ActivationTokenFromEnvironment();
    zelvo::platform::PreferX11UnderXWayland();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvo"));
    zelvo::assets::InitAssets();
    QApplication::setWindowIcon(zelvo::ui::WindowIcon());
    // The window hides instead of closing; only the exit commands end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    zelvo::platform::SingleInstance instance;
    if (!instance.isFirstInstance()) {
        // The running copy shows itself, activated with this start's token.
        if (instance.sendWakeUp(launchToken))
            return 0;
        // Alive (it holds its lock) but deaf: ending silently would leave the user with no window at all.
        zelvo::ui::showRunningCopyDoesNotAnswer(instance.runningCopy(), launchToken);
        return 1;
    }

    // The platform services outlive the window that uses them.
    zelvo::platform::QtTrayShell tray;
    const std::unique_ptr<zelvo::platform::SoundOutput> sound = zelvo::platform::MakeSystemSoundOutput();
    zelvo::platform::QtScreenInfo screen;
    zelvo::ui::TDravena window({.tray = tray, .sound = *sound, .screen = screen});
    QObject::connect(&instance, &zelvo::platform::SingleInstance::wakeUpRequested, &window,
                     &zelvo::ui::TDravena::SecondStartWakeUp);
    // A locked screen locks a password notebook too, when the settings ask for locks. Its D-Bus
    // connections are made once the window is painted, before anything of the notebook is open.
    std::optional<zelvo::platform::ScreenLockSignals> screenLock;
    QObject::connect(&window, &zelvo::ui::TDravena::firstPainted, &window, [&screenLock, &window] {
        if (screenLock)
            return;
        screenLock.emplace();
        QObject::connect(&*screenLock, &zelvo::platform::ScreenLockSignals::locked, &window,
                         &zelvo::ui::TDravena::ScreenLocked);
    });
    // A logout, a shutdown or `kill` ends the session with no questions: save, then end.
    const zelvo::platform::TerminationSignals termination;
    QObject::connect(&termination, &zelvo::platform::TerminationSignals::received, &window,
                     &zelvo::ui::TDravena::EndSession);
    if (!window.FormCreate())
        return 0; // the user gave up at the password prompt, or exited while the program waited in the tray
    return QApplication::exec();
}
