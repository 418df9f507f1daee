// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/screen_fit.h"

#include <climits>
#include <gtest/gtest.h>

using namespace zelvo::core;

namespace {

TEST(ScreenFit, StoredGeometriesOnAScreen) {
    const QRect screen(0, 0, 1280, 1024);
    const QSize minimum(120, 150);
    struct Case {
        const char* what;
        StoredGeometry stored;
        std::optional<QRect> fitted; // nothing: out of reach, the defaults belong there
    };
    const Case cases[] = {
        {"on the screen", {20, 10, 300, 400}, QRect(20, 10, 300, 400)},
        {"partly off, reachable", {-35, -20, 300, 400}, QRect(-35, -20, 300, 400)},
        {"too small", {20, 10, 60, 80}, QRect(20, 10, 120, 150)},
        {"taller than the screen", {20, 10, 300, INT_MAX}, QRect(20, 10, 300, 1024)},
        {"wider than the screen", {0, 0, INT_MAX, 400}, QRect(0, 0, 1280, 400)},
        {"negative size", {20, 10, INT_MIN, -5}, QRect(20, 10, 120, 150)},
        {"left at the largest number", {INT_MAX, 10, 300, 400}, std::nullopt},
        {"top at the largest number", {20, INT_MAX, 300, 400}, std::nullopt},
        {"left at the smallest number", {INT_MIN, 10, 300, 400}, std::nullopt},
        {"right of the screen", {1280 - 47, 10, 300, 400}, std::nullopt},
        {"just reachable on the right", {1280 - 48, 10, 300, 400}, QRect(1280 - 48, 10, 300, 400)},
        {"below the screen", {20, 1024 - 47, 300, 400}, std::nullopt},
        {"title bar above the screen", {20, -49, 300, 400}, std::nullopt},
        {"everything at the largest number", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitToScreen(c.stored, screen, minimum), c.fitted) << c.what;
}

TEST(ScreenFit, AScreenThatDoesNotStartAtZero) {
    const QRect screen(1920, -200, 1280, 1024); // a second screen, right of the first and higher
    EXPECT_EQ(FitToScreen({2000, -100, 300, 400}, screen, {}), QRect(2000, -100, 300, 400));
    EXPECT_EQ(FitToScreen({100, 100, 300, 400}, screen, {}), std::nullopt);
    EXPECT_EQ(FitToScreen({2000, -100, 300, 400}, QRect(), {}), std::nullopt);
}

} // namespace
