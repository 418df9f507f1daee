// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's tray icon: the way back to a hidden window, and the start-up wait in the tray.
#include "components/notify_icon.h"
#include "platform/tray_shell.h"
#include "ui/dravena.h"
#include "ui/pictures.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QIcon>
#include <QTimer>

namespace zelvo::ui {

void TDravena::createTrayIcon() {
    NotifyIcon = new components::TNotifyIcon(this, *m_tray);
    NotifyIcon->setObjectName(QStringLiteral("NotifyIcon"));
    NotifyIcon->SetHint(QStringLiteral("Zelvo for windows"));
    using Event = components::TNotifyEvent;
    NotifyIcon->OnLeftClick = Event([this](components::TComponent*) { NotifyIconLeftClick(); });
    NotifyIcon->OnRightClick = Event([this](components::TComponent*) { NotifyIconRightClick(); });
    NotifyIcon->OnDblClick = Event([this](components::TComponent*) { NotifyIconDblClick(); });
}

void TDravena::showTrayIcon() {
    // Drawn when first shown: the six sizes of the SVG picture came before the start-up's first paint.
    if (NotifyIcon->Icon().isNull())
        NotifyIcon->SetIcon(TrayPicture());
    NotifyIcon->SetIconVisible(true);
}

void TDravena::watchTheTray() {
    // A tray that goes away takes the way back to a hidden window with it: show the window then. Hiding
    // minimises from then on, until a tray is there again (hideToTray asks each time).
    if (!m_trayWatch) {
        m_trayWatch = new QTimer(this);
        m_trayWatch->setInterval(kTrayWatchMs);
        connect(m_trayWatch, &QTimer::timeout, this, [this] {
            if (isVisible() && !m_waitingInTray) {
                m_trayWatch->stop();
                return;
            }
            if (!m_tray->isAvailable()) {
                m_trayWatch->stop();
                NotifyIconLeftClick();
            }
        });
    }
    m_trayWatch->start();
}

void TDravena::RequestShow() {
    ShowRequested = true;
    Q_EMIT showRequested();
}

bool TDravena::waitInTray() {
    // Without a tray there is no icon to click: do not wait for one.
    if (ShowAtStartupMnu1->isChecked() || !m_tray->isAvailable()) {
        ShowRequested = true;
        return true;
    }
    // A second start can show the window before the notebook is read: the empty text area is not a
    // folder yet, and what was typed into it would be lost with the load.
    DiseableButtons();
    if (m_tray->drawsMenus())
        NotifyIcon->SetPopupMenu(m_trayWaitMenu);
    showTrayIcon(); // with its hint, without the tray menu
    m_waitingInTray = true;
    watchTheTray();
    // A local loop that sleeps until a click on the icon asks for the window or an exit ends the program
    // (the wait may last all day).
    QEventLoop wait;
    connect(this, &TDravena::showRequested, &wait, &QEventLoop::quit);
    connect(this, &TDravena::terminated, &wait, &QEventLoop::quit);
    if (!ShowRequested && !m_terminated)
        wait.exec();
    m_waitingInTray = false;
    placeShownFromTheWait();
    return !m_terminated;
}

void TDravena::placeShownFromTheWait() {
    // While the window waited hidden, the window system placed it to its own liking: the window shown now
    // stands where the settings put it, as at a start that shows it at once.
    if (!isVisible())
        m_layouts->placeAsStored();
}

void TDravena::showTrayMenu() {
    NotifyIcon->SetPopupMenu(TrayPopupMenu);
    showTrayIcon();
}

void TDravena::hideToTray() {
    if (m_tray->isAvailable()) {
        hide();
        watchTheTray();
    } else
        showMinimized(); // a hidden window could not be reached again
}

void TDravena::NotifyIconLeftClick() {
    PostWakeUp();
    RequestShow();
}

void TDravena::NotifyIconDblClick() { NotifyIconLeftClick(); }

void TDravena::NotifyIconRightClick() {
    if (!ShowRequested)
        NotifyIconLeftClick();
}

} // namespace zelvo::ui
