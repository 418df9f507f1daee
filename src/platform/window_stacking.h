// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class QWidget;

namespace zelvo::platform {

// Keeps a top-level window in the window manager's always-on-top band, or takes it out, without moving,
// sizing, activating or recreating it: the keyboard focus and the caret stay where they were. On X11 the
// state is _NET_WM_STATE_ABOVE, changed by a client message to the root window while the window is mapped
// and written into the window before every map (the window manager forgets it when the window is hidden);
// elsewhere the platform window's stays-on-top flag.
class StaysOnTop : public QObject {
    Q_OBJECT

public:
    explicit StaysOnTop(QWidget* window);
    void set(bool onTop);
    bool isOn() const { return m_on; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_window;
    bool m_on = false;
};

// The frame the window manager puts around `window` (left, top, right, bottom): what it reports for a
// shown window, and for one not shown yet what it answers to _NET_REQUEST_FRAME_EXTENTS on X11; no margins
// where nothing is known.
QMargins WindowFrameExtents(QWidget* window);

// The client width a top-level window needs for the window manager to show its whole title, given its
// `frame`: the title in the bold title-bar font, a caption height of room around it, and four caption-bar
// buttons a caption height wide each (icon, minimise, maximise and close: openbox draws all four also on a
// fixed-size dialog), less the frame's sides.
int CaptionClientWidth(const QWidget* window, const QMargins& frame);

// Puts a top-level window's outer frame at `outer`, given its `frame`. On X11 the client area is placed:
// where a window manager puts a frame asked for by its position depends on what the toolkit knew of the
// frame at that moment, while a client area goes exactly where it is asked to. Elsewhere the platform
// places the frame itself.
void PlaceWindowFrame(QWidget* window, const QRect& outer, const QMargins& frame);
// Where a top-level window's outer frame stands (or, not shown yet, will stand), given its `frame`.
QRect WindowFrameGeometry(const QWidget* window, const QMargins& frame);

// Keeps a top-level window's outer frame where it was put. A window manager that is slow to answer leaves a
// window placed with a frame guessed too small (none at all), and one may frame a shown window otherwise
// than it answered for the hidden one; when it reports the frame it draws (on X11 the window's
// _NET_FRAME_EXTENTS property changes), the window is placed again with that frame, unless it was moved or
// resized since it was placed. Until then, and as long as it stands where it was put, its outer frame is
// the one it was put at, whatever the manager has reported so far.
class FramePlacement : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // Where the outer frame goes, given where it was asked to go and the frame; it also sets what depends on
    // the frame (the client area's size limits).
    using Fit = std::function<QRect(const QRect& asked, const QMargins& frame)>;

    FramePlacement(QWidget* window, Fit fit);
    // Puts the outer frame at `asked` (as fitted), given the window manager's `frame` as known now.
    void place(const QRect& asked, const QMargins& frame);
    // The outer frame it was put at, while the window stands where it was put; nothing once it has moved.
    std::optional<QRect> standing() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void frameReported();

    struct Placed {
        QRect asked;
        QRect outer;
        QRect client; // the window's geometry() as placed
        QMargins frame;
    };
    QWidget* m_window;
    Fit m_fit;
    std::optional<Placed> m_placed;
    unsigned m_extentsAtom = 0;
};

} // namespace zelvo::platform
