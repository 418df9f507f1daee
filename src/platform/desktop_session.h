// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QWidget;

namespace zelvo::platform {

// Before the application object exists: under XWayland (DISPLAY and WAYLAND_DISPLAY both set) and with no
// platform asked for, run on X11, where the compact window can stay on top and keep its place; Wayland
// remains the fallback when X11 cannot be reached.
void PreferX11UnderXWayland();

// Whether `token` can be a desktop's activation token (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID): 1 to 256
// printable ASCII characters without spaces.
bool IsActivationToken(QByteArrayView token);

// The token this start was given by the launcher, to hand to the running copy; empty when there is none.
QByteArray ActivationTokenFromEnvironment();

// Lets the next activation of `window` use `token`, so that the desktop brings it forward for a start the
// user made: Wayland's xdg-activation; on X11 the startup id and its time, and the launch marked complete.
// An invalid token is ignored.
void UseActivationToken(QWidget* window, const QByteArray& token);

} // namespace zelvo::platform
