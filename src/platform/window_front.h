#pragma once

class QWidget;

namespace zelvo::platform {

enum class Reveal {
    ShowHidden, // a hidden or minimised main window is shown
    KeepHidden, // only a window already on the screen is brought forward
};

// Brings the program's last active window to the front: the open modal dialog if there is one (so it is not
// left behind the main window), else `mainWindow`, which is shown first unless `reveal` says otherwise.
void BringToFront(QWidget* mainWindow, Reveal reveal = Reveal::ShowHidden);

} // namespace zelvo::platform
