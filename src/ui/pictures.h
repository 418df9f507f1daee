// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>

namespace zelvo::ui {

// A button's glyph (":/zelvo/glyphs/NAME"): drawn from its SVG source at the size and device pixel ratio it
// is shown at, so that it stays sharp on a scaled screen; the 16 px PNG where SVG cannot be drawn.
QIcon Glyph(const char* name);

// The tray picture in every size a tray asks for, 16 to 64 pixels, each drawn from the SVG source.
QIcon TrayPicture();

} // namespace zelvo::ui
