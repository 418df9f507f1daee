// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class QWidget;

namespace zelvo::platform {

enum class Reveal {
    ShowHidden, // a hidden or minimised main window is shown
    KeepHidden, // only a window already on the screen is brought forward
};

// Brings the program's last active window to the front: the open modal dialog if there is one (so it is not
// left behind the main window), else `mainWindow`, which is shown (and un-minimised) first unless `reveal`
// says otherwise. `activationToken`, a launcher's token handed on by a second start, lets the desktop
// activate the window for it (desktop_session.h).
void BringToFront(QWidget* mainWindow, Reveal reveal = Reveal::ShowHidden, const QByteArray& activationToken = {});

} // namespace zelvo::platform
