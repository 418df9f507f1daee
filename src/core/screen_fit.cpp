// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/screen_fit.h"

#include <algorithm>
#include <cstdint>

namespace zelvo::core {

namespace {

// The length of the overlap of [a, a + aLength) and [b, b + bLength), in 64 bits.
std::int64_t Overlap(std::int64_t a, std::int64_t aLength, std::int64_t b, std::int64_t bLength) {
    return std::max<std::int64_t>(0, std::min(a + aLength, b + bLength) - std::max(a, b));
}

} // namespace

std::optional<QRect> FitToScreen(const StoredGeometry& stored, const QRect& screen, const QSize& minimum) {
    if (screen.isEmpty())
        return std::nullopt;
    const int width = std::clamp(stored.width, std::min(minimum.width(), screen.width()), screen.width());
    const int height = std::clamp(stored.height, std::min(minimum.height(), screen.height()), screen.height());
    const std::int64_t reach = std::min({kReachablePixels, width, height});
    if (Overlap(stored.left, width, screen.x(), screen.width()) < reach ||
        Overlap(stored.top, height, screen.y(), screen.height()) < reach ||
        std::int64_t(stored.top) < std::int64_t(screen.y()) - kReachablePixels)
        return std::nullopt;
    return QRect(stored.left, stored.top, width, height);
}

} // namespace zelvo::core
