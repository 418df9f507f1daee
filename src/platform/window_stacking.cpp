// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/window_stacking.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#if defined(ZELVO_HAVE_XCB) && !QT_CONFIG(xcb)
#undef ZELVO_HAVE_XCB // a Qt without X11 support has no X11 connection to share
#endif

#ifdef ZELVO_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace zelvo::platform {

namespace {

#ifdef ZELVO_HAVE_XCB

xcb_connection_t* x11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window) {
    const Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    return reply ? reply->root : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The 32-bit values of a property (empty when it is missing or of another type).
std::vector<uint32_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), nullptr), &std::free);
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (uint32_t value : data)
        event.data.data32[i++] = value;
    xcb_send_event(c, 0, rootOf(c, window), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

// What a window not yet mapped asks the window manager for by its own _NET_WM_STATE property.
void writeAboveState(xcb_connection_t* c, xcb_window_t window, bool on) {
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    std::vector<uint32_t> atoms = property(c, window, state, XCB_ATOM_ATOM);
    std::erase(atoms, above);
    if (on)
        atoms.push_back(above);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                        atoms.data());
    xcb_flush(c);
}

bool wmSupports(xcb_connection_t* c, xcb_window_t window, xcb_atom_t what) {
    const std::vector<uint32_t> supported = property(c, rootOf(c, window), atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return std::find(supported.begin(), supported.end(), what) != supported.end();
}

QMargins extentsOf(const std::vector<uint32_t>& v) {
    if (v.size() != 4)
        return {};
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // the property is left, right, top, bottom
}

// What the window manager reports as the window's frame now.
std::vector<uint32_t> reportedExtents(xcb_connection_t* c, xcb_window_t window) {
    return property(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
}

// Asks the window manager for the frame it would give the window as it is now (a resizable window may get
// a wider border or a grip), waiting up to half a second for the answer. A manager answers only for a
// window it does not manage, that is, one not shown.
QMargins askFrameExtents(xcb_connection_t* c, xcb_window_t window) {
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    if (!wmSupports(c, window, request))
        return extentsOf(reportedExtents(c, window));
    xcb_delete_property(c, window, atom(c, "_NET_FRAME_EXTENTS")); // what was reported for the window as it was
    sendToRoot(c, window, request, {});
    QElapsedTimer clock;
    clock.start();
    std::vector<uint32_t> v;
    // The manager answers within a millisecond or so: look often, the start-up's window waits for it.
    while ((v = reportedExtents(c, window)).size() != 4 && clock.elapsed() < 500)
        QThread::usleep(200);
    return extentsOf(v);
}

#endif

void setPlatformFlag(QWidget* window, bool on) {
    const Qt::WindowFlags flags = window->windowFlags().setFlag(Qt::WindowStaysOnTopHint, on);
    window->overrideWindowFlags(flags); // QWidget::setWindowFlags would recreate the native window
    if (QWindow* handle = window->windowHandle())
        handle->setFlags(flags);
}

} // namespace

StaysOnTop::StaysOnTop(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

void StaysOnTop::set(bool onTop) {
    m_on = onTop;
#ifdef ZELVO_HAVE_XCB
    if (xcb_connection_t* c = x11Connection()) {
        if (!m_window->testAttribute(Qt::WA_WState_Created))
            return; // written before the first map
        const auto window = static_cast<xcb_window_t>(m_window->winId());
        if (m_window->isVisible())
            sendToRoot(c, window, atom(c, "_NET_WM_STATE"),
                       {onTop ? 1u : 0u, atom(c, "_NET_WM_STATE_ABOVE"), 0u, 1u}); // add/remove, from an application
        else
            writeAboveState(c, window, onTop);
        return;
    }
#endif
    setPlatformFlag(m_window, onTop);
}

bool StaysOnTop::eventFilter(QObject* watched, QEvent* e) {
#ifdef ZELVO_HAVE_XCB
    // The show event comes after the native window exists and before it is mapped.
    if (watched == m_window && e->type() == QEvent::Show) {
        if (xcb_connection_t* c = x11Connection())
            writeAboveState(c, static_cast<xcb_window_t>(m_window->winId()), m_on);
    }
#else
    Q_UNUSED(watched);
    Q_UNUSED(e);
#endif
    return false;
}

QMargins WindowFrameExtents(QWidget* window) {
    if (window->isVisible()) {
        const QMargins shown(window->geometry().left() - window->frameGeometry().left(),
                             window->geometry().top() - window->frameGeometry().top(),
                             window->frameGeometry().right() - window->geometry().right(),
                             window->frameGeometry().bottom() - window->geometry().bottom());
        if (!shown.isNull())
            return shown;
    }
#ifdef ZELVO_HAVE_XCB
    // A shown window's frame is never asked for: the manager would not answer, and the frame it reported
    // would be gone.
    if (xcb_connection_t* c = x11Connection()) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        return window->isVisible() ? extentsOf(reportedExtents(c, id)) : askFrameExtents(c, id);
    }
#endif
    return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
}

int CaptionClientWidth(const QWidget* window, const QMargins& frame) {
    constexpr int kCaptionButtons = 4;
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const int title = QFontMetrics(font).horizontalAdvance(window->windowTitle());
    const int styled = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // A caption bar makes the frame's top thicker than its bottom; where the frame says nothing of one (no
    // window manager, or none known yet), the style's caption height, and at least a usual one.
    const int caption = frame.top() > frame.bottom() ? frame.top() : std::max(styled, 20);
    return title + (kCaptionButtons + 1) * caption - frame.left() - frame.right();
}

void PlaceWindowFrame(QWidget* window, const QRect& outer, const QMargins& frame) {
#ifdef ZELVO_HAVE_XCB
    if (x11Connection()) {
        window->setGeometry(outer.marginsRemoved(frame));
        return;
    }
#endif
    window->move(outer.topLeft());
    window->resize(outer.marginsRemoved(frame).size());
}

QRect WindowFrameGeometry(const QWidget* window, const QMargins& frame) {
#ifdef ZELVO_HAVE_XCB
    if (x11Connection())
        return window->geometry().marginsAdded(frame);
#endif
    return QRect(window->pos(), window->size().grownBy(frame)); // pos() is the frame's, also before a show
}

FramePlacement::FramePlacement(QWidget* window, Fit fit) : QObject(window), m_window(window), m_fit(std::move(fit)) {
#ifdef ZELVO_HAVE_XCB
    if (xcb_connection_t* c = x11Connection()) {
        m_extentsAtom = atom(c, "_NET_FRAME_EXTENTS");
        qApp->installNativeEventFilter(this);
    }
#endif
}

void FramePlacement::place(const QRect& asked, const QMargins& frame) {
    PlaceWindowFrame(m_window, m_fit(asked, frame), frame);
    // What the window made of it: its limits may have cut the size.
    m_placed = Placed{asked, WindowFrameGeometry(m_window, frame), m_window->geometry(), frame};
}

std::optional<QRect> FramePlacement::standing() const {
    if (m_placed && m_window->geometry() == m_placed->client)
        return m_placed->outer;
    return std::nullopt;
}

bool FramePlacement::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    Q_UNUSED(result);
#ifdef ZELVO_HAVE_XCB
    if (m_extentsAtom == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->atom == m_extentsAtom && notify->state == XCB_PROPERTY_NEW_VALUE &&
        notify->window == m_window->internalWinId()) // placed once Qt has handled the event
        QMetaObject::invokeMethod(
            this, [this] { frameReported(); }, Qt::QueuedConnection);
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    return false;
}

void FramePlacement::frameReported() {
#ifdef ZELVO_HAVE_XCB
    xcb_connection_t* c = x11Connection();
    if (!c || !standing())
        return;
    const std::vector<uint32_t> reported = reportedExtents(c, static_cast<xcb_window_t>(m_window->winId()));
    if (reported.size() == 4 && extentsOf(reported) != m_placed->frame)
        place(m_placed->asked, extentsOf(reported));
#endif
}

} // namespace zelvo::platform
