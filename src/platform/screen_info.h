// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>

class QWidget;

namespace zelvo::platform {

// The screen and taskbar geometry the window layouts are computed from.
class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    // The primary screen in screen pixels.
    virtual QRect screenGeometry() const = 0;
    // Every screen of the desktop, the primary one first.
    virtual QList<QRect> screenGeometries() const { return {screenGeometry()}; }
    // The taskbar (panel) on the primary screen; QRect() — left, top, width and height all 0 — when there is none.
    virtual QRect taskbarRect() const = 0;
    // The height of a window's caption bar: the top frame height of `window` once the window manager has
    // framed it, else the style's title-bar height.
    virtual int captionHeight(const QWidget* window) const = 0;
    // Whether the desktop tells a program where its windows are, and lets it keep a window on top of the
    // others; a Wayland compositor does neither.
    virtual bool placesWindowsAsAsked() const = 0;
    // The window manager's frame around a top-level window (see WindowFrameExtents).
    virtual QMargins frameExtents(QWidget* window) const = 0;
};

// The part of `screen` outside `available` as one panel rectangle, looked for at the bottom, the right, the
// top and the left in that order; QRect() when the whole screen is available.
QRect taskbarOutside(const QRect& screen, const QRect& available);

class QtScreenInfo final : public ScreenInfo {
public:
    QRect screenGeometry() const override;
    QList<QRect> screenGeometries() const override;
    QRect taskbarRect() const override;
    int captionHeight(const QWidget* window) const override;
    bool placesWindowsAsAsked() const override;
    QMargins frameExtents(QWidget* window) const override;
};

} // namespace zelvo::platform
