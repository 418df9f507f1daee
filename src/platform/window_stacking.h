#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

namespace zelvo::platform {

// Keeps a top-level window in the window manager's always-on-top band, or takes it out, without moving,
// sizing, activating or recreating it: the keyboard focus and the caret stay where they were. On X11 the
// state is _NET_WM_STATE_ABOVE, changed by a client message to the root window while the window is mapped
// and written into the window before every map (the window manager forgets it when the window is hidden);
// elsewhere the platform window's stays-on-top flag.
class StaysOnTop : public QObject {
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

// Puts a top-level window's outer frame at `outer`, given its `frame`. On X11 the client area is placed:
// where a window manager puts a frame asked for by its position depends on what the toolkit knew of the
// frame at that moment, while a client area goes exactly where it is asked to. Elsewhere the platform
// places the frame itself.
void PlaceWindowFrame(QWidget* window, const QRect& outer, const QMargins& frame);
// Where a top-level window's outer frame stands (or, not shown yet, will stand), given its `frame`.
QRect WindowFrameGeometry(const QWidget* window, const QMargins& frame);

} // namespace zelvo::platform
