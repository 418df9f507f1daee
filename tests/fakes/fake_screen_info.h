// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/screen_info.h"

namespace zelvo::test {

// A screen of any size with any taskbar, for layout tests.
class FakeScreenInfo final : public platform::ScreenInfo {
public:
    QRect screenGeometry() const override { return screen; }
    QList<QRect> screenGeometries() const override { return QList<QRect>{screen} + otherScreens; }
    QRect taskbarRect() const override { return taskbar; }
    int captionHeight(const QWidget*) const override { return caption; }
    bool placesWindowsAsAsked() const override { return placesWindows; }
    QMargins frameExtents(QWidget*) const override { return frame; }

    QRect screen{0, 0, 1024, 768};
    QRect taskbar{0, 738, 1024, 30};
    QList<QRect> otherScreens;
    int caption = 23;
    bool placesWindows = true;
    QMargins frame{2, 2, 2, 2}; // as the offscreen platform frames a shown window; a test may set another
};

} // namespace zelvo::test
