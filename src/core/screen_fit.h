// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QSize>
#include <optional>

namespace zelvo::core {

// A window's outer geometry as the settings file stores it: whatever numbers it holds (a hand, another
// screen or a damaged file wrote them), from INT_MIN to INT_MAX.
struct StoredGeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// How much of a window must lie on the screen for the user to reach it: its own frame to drag.
inline constexpr int kReachablePixels = 48;

// The stored geometry as the window can take it on `screen`: the size at least `minimum` and at most the
// screen's; nothing when the window would then lie out of reach (less than kReachablePixels of it on the
// screen either way, or its top edge further than that above the screen), where the caller's defaults
// belong. No sum of the numbers overflows.
std::optional<QRect> FitToScreen(const StoredGeometry& stored, const QRect& screen, const QSize& minimum);

} // namespace zelvo::core
