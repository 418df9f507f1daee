#include "platform/window_front.h"

#include "platform/desktop_session.h"

#include <QApplication>
#include <QWidget>

namespace zelvo::platform {

namespace {

void raiseAndActivate(QWidget* window) {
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
