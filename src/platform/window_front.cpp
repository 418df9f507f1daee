// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window_front.h"

#include "platform/desktop_session.h"

#include <QApplication>
#include <QWidget>

namespace zelvo::platform {

namespace {

// Qt Widgets drops its active window when that window is hidden. Hidden and shown again at once (a change
// of layout), the window keeps the platform's focus, so no activation change is reported and the window
// would stay inactive in Qt's eyes, without hints or activation events, until another window took the
// focus and gave it back.
void restoreActiveWindow(QWidget* window) {
    if (QApplication::activeWindow() != window && window->windowHandle() &&
        QGuiApplication::focusWindow() == window->windowHandle())
        QApplication::setActiveWindow(window);
}

void raiseAndActivate(QWidget* window) {
    restoreActiveWindow(window);
    window->raise();
    window->activateWindow();
}

} // namespace

void BringToFront(QWidget* mainWindow, Reveal reveal, const QByteArray& activationToken) {
    // Taken before the main window is touched, so showing it cannot change which window comes forward.
    QWidget* front = QApplication::activeModalWidget();
    if (mainWindow && reveal == Reveal::ShowHidden) {
        if (mainWindow->isMinimized())
            mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
        mainWindow->show();
    }
    if (!front)
        front = mainWindow;
    if (front && front->isVisible()) {
        UseActivationToken(front, activationToken);
        raiseAndActivate(front);
    }
}

} // namespace zelvo::platform
