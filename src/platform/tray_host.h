// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace zelvo::platform {

// Whether the tray is a StatusNotifier host on the session bus (Qt's own test for its D-Bus tray, when the
// first icon is made); never on Windows, whose notification area is the system's own.
bool StatusNotifierWatcherRunning();

} // namespace zelvo::platform
