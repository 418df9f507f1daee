// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/tray_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace zelvo::platform {

bool StatusNotifierWatcherRunning() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
}

} // namespace zelvo::platform
