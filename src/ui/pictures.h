// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace zelvo::ui {

// A button's glyph (":/zelvo/glyphs/NAME"): drawn from its SVG source at the size and device pixel ratio it
// is shown at, so that it stays sharp on a scaled screen; the 16 px PNG where SVG cannot be drawn.
QIcon Glyph(const char* name);

// The program's icon for its windows, at 48 and 64 pixels. Not the 256 px picture: the window system is
// handed every pixel of each size when the first window is made, and the window manager reads them all
// before it shows the window, which made the start-up's first paint come 6 ms later.
QIcon WindowIcon();

// The tray picture in every size a tray asks for, 16 to 64 pixels, each drawn from the SVG source.
QIcon TrayPicture();

} // namespace zelvo::ui
