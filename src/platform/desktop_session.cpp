// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop_session.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QWidget>

#include <algorithm>

#ifdef ZELVO_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace zelvo::platform {

namespace {

constexpr qsizetype kMaxToken = 256;

#ifdef ZELVO_HAVE_XCB
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// The startup-notification protocol: the launcher shows a busy pointer until it hears "remove" for its id;
// the message goes to the root window in 20-byte pieces.
void completeLaunch(xcb_connection_t* connection, xcb_window_t root, const QByteArray& token) {
    const QByteArray message = "remove: ID=\"" + QByteArray(token).replace('"', "\\\"") + "\"" + '\0';
    const xcb_atom_t begin = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = root;
        event.type = at == 0 ? begin : more;
        std::copy_n(message.constData() + at, std::min<qsizetype>(20, message.size() - at), event.data.data8);
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
}

void useX11Token(QWidget* window, const QByteArray& token) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_STARTUP_ID"),
                        atom(connection, "UTF8_STRING"), 8, uint32_t(token.size()), token.constData());
    // The launch time in the id lets the window manager tell the user's start from a window stealing the focus.
    const auto time = QRegularExpression(QStringLiteral("_TIME(\\d+)$")).match(QString::fromLatin1(token));
    if (time.hasMatch()) {
        const uint32_t stamp = time.captured(1).toUInt();
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_USER_TIME"),
                            XCB_ATOM_CARDINAL, 32, 1, &stamp);
    }
    if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data)
        completeLaunch(connection, screen->root, token);
    xcb_flush(connection);
}
#endif

} // namespace

void PreferX11UnderXWayland() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;wayland");
}

bool IsActivationToken(QByteArrayView token) {
    return !token.isEmpty() && token.size() <= kMaxToken &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 127; });
}

QByteArray ActivationTokenFromEnvironment() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QByteArray token = qgetenv(name);
        if (IsActivationToken(token))
            return token;
    }
    return {};
}

void UseActivationToken([[maybe_unused]] QWidget* window, const QByteArray& token) {
    if (!IsActivationToken(token))
        return;
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        // Qt's xdg-shell takes the token from here at the next requestActivate, and removes it.
        qputenv("XDG_ACTIVATION_TOKEN", token);
    } else if (platform == QLatin1String("xcb")) {
#ifdef ZELVO_HAVE_XCB
        useX11Token(window, token);
#endif
    }
}

} // namespace zelvo::platform
