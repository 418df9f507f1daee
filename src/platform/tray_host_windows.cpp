// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/tray_host.h"

namespace zelvo::platform {

bool StatusNotifierWatcherRunning() { return false; }

} // namespace zelvo::platform
