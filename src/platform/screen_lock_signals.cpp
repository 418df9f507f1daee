// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen_lock_signals.h"

namespace zelvo::platform {

void ScreenLockSignals::screenSaverActiveChanged(bool active) {
    if (active)
        Q_EMIT locked();
}

void ScreenLockSignals::sessionLocked() { Q_EMIT locked(); }

} // namespace zelvo::platform
