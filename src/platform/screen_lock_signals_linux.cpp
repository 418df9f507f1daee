// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen_lock_signals.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zelvo::platform {

namespace {

// Where each kind of screen saver announces ActiveChanged(bool) on the session bus: the freedesktop
// interface (from either path, desktops differ), and the interfaces of their own that GNOME and MATE use
// instead (they do not send the freedesktop one).
struct Announcer {
    const char* path;
    const char* interface;
};
constexpr Announcer kAnnouncers[] = {
    {"/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
    {"/org/mate/ScreenSaver", "org.mate.ScreenSaver"},
};

const QString kLogin = QStringLiteral("org.freedesktop.login1");

} // namespace

ScreenLockSignals::ScreenLockSignals(QObject* parent) : QObject(parent) {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Any sender: the service name belongs to whoever locks.
        for (const Announcer& announcer : kAnnouncers)
            session.connect(QString(), QString::fromLatin1(announcer.path), QString::fromLatin1(announcer.interface),
                            QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActiveChanged(bool)));
    }
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected())
        return;
    // logind signals Lock on the session object itself: ask which one is this program's, without waiting.
    QDBusMessage call = QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(QCoreApplication::applicationPid());
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isValid())
            watchLoginSession(reply.value().path());
        finished->deleteLater();
    });
}

void ScreenLockSignals::watchLoginSession(const QString& sessionPath) {
    QDBusConnection::systemBus().connect(kLogin, sessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                                         QStringLiteral("Lock"), this, SLOT(sessionLocked()));
}

ScreenLockSignals::~ScreenLockSignals() = default;

} // namespace zelvo::platform
