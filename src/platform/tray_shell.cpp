// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/tray_shell.h"

#include "platform/tray_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMutex>
#include <QSystemTrayIcon>

namespace zelvo::platform {

QByteArray NotifyIconData::tip() const { return QByteArray(szTip.data()); }

void NotifyIconData::setTip(QByteArrayView text) {
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text = text.first(nul);
    qsizetype length = std::min<qsizetype>(text.size(), qsizetype(szTip.size()) - 1);
    // A cut inside a multi-byte character would leave half a character in the tooltip.
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    szTip.fill('\0');
    std::copy_n(text.data(), length, szTip.data());
}

QEvent::Type registeredEventType(const QString& name) {
    static QMutex mutex;
    static QHash<QString, QEvent::Type> types;
    const QMutexLocker lock(&mutex);
    auto it = types.find(name);
    if (it == types.end())
        it = types.insert(name, static_cast<QEvent::Type>(QEvent::registerEventType()));
    return *it;
}

struct QtTrayShell::Entry {
    QPointer<QWidget> owner;
    unsigned id = 0;
    int callbackType = 0;
    // The menu a StatusNotifier host draws, the icon's own for all its life (see SetMenu); made before the
    // icon, gone after it.
    QMenu menu;
    QMetaObject::Connection menuOpening;
    std::unique_ptr<QSystemTrayIcon> icon = std::make_unique<QSystemTrayIcon>();
};

QtTrayShell::QtTrayShell() = default;
QtTrayShell::~QtTrayShell() = default;

bool QtTrayShell::statusNotifier() const {
    if (!m_statusNotifier) {
        m_statusNotifier = StatusNotifierWatcherRunning();
        // A StatusNotifier host titles the icon with the application's name (Qt has no other way to set it),
        // which it reads when the icon is made. Only there: an X11 tray's icon window would take the same
        // name as its title, that of the main window.
        if (*m_statusNotifier)
            QCoreApplication::setApplicationName(QStringLiteral("Zelvo for Windows"));
    }
    return *m_statusNotifier;
}

bool QtTrayShell::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

QSystemTrayIcon* QtTrayShell::trayIcon(const QWidget* owner, unsigned id) const {
    const auto it = m_icons.find(Key(owner, id));
    return it == m_icons.end() ? nullptr : it->second->icon.get();
}

void QtTrayShell::apply(Entry& entry, const NotifyIconData& data) {
    if (data.uFlags.testFlag(TrayField::Message))
        entry.callbackType = data.uCallbackMessage;
    if (data.uFlags.testFlag(TrayField::Icon))
        entry.icon->setIcon(data.hIcon);
    if (data.uFlags.testFlag(TrayField::Tip))
        entry.icon->setToolTip(QString::fromUtf8(data.tip()));
}

// Qt's StatusNotifier icon, handed another menu, deletes the D-Bus adaptor of the menu it had, while that
// menu's D-Bus object still lists it: a host that asked that object to describe itself just before reads
// freed memory when the answer is made. So the icon is handed one menu, its own, once; it shows the items
// of the menu handed over (the actions themselves, so what changes in them shows), and its opening is that
// menu's.
void QtTrayShell::SetMenu(const QWidget* owner, unsigned id, QMenu* menu) {
    const auto it = m_icons.find(Key(owner, id));
    if (it == m_icons.end() || !statusNotifier())
        return;
    Entry& entry = *it->second;
    for (QAction* a : entry.menu.actions())
        entry.menu.removeAction(a);
    QObject::disconnect(entry.menuOpening);
    if (menu) {
        entry.menu.addActions(menu->actions());
        entry.menu.setDefaultAction(menu->defaultAction());
        entry.menuOpening = QObject::connect(&entry.menu, &QMenu::aboutToShow, menu, &QMenu::aboutToShow);
    }
    if (entry.icon->contextMenu() != &entry.menu)
        entry.icon->setContextMenu(&entry.menu);
}

bool QtTrayShell::NotifyIcon(TrayMessage message, const NotifyIconData& data) {
    const Key key(data.hWnd, data.uID);
    const auto it = m_icons.find(key);
    switch (message) {
    case TrayMessage::Add: {
        if (it != m_icons.end() || !data.hWnd)
            return false; // the shell refuses a second add of the same icon
        statusNotifier(); // the application's name, before the icon is made
        auto entry = std::make_unique<Entry>();
        entry->owner = data.hWnd;
        entry->id = data.uID;
        apply(*entry, data);
        // Qt reports a double click as Trigger followed by DoubleClick; both reach the owner, as the
        // shell's press and double-click messages do. Moves and releases are not reported by Qt.
        Entry* const raw = entry.get();
        QObject::connect(raw->icon.get(), &QSystemTrayIcon::activated, raw->icon.get(),
                         [raw](QSystemTrayIcon::ActivationReason reason) {
                             TrayMouse mouse = TrayMouse::Move;
                             switch (reason) {
                             case QSystemTrayIcon::Trigger:
                                 mouse = TrayMouse::LeftDown;
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 mouse = TrayMouse::LeftDoubleClick;
                                 break;
                             case QSystemTrayIcon::Context:
                                 mouse = TrayMouse::RightDown;
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 mouse = TrayMouse::MiddleDown;
                                 break;
                             case QSystemTrayIcon::Unknown:
                                 return;
                             }
                             if (raw->owner && raw->callbackType != 0)
                                 QCoreApplication::postEvent(
                                     raw->owner, new TrayCallbackEvent(static_cast<QEvent::Type>(raw->callbackType),
                                                                       raw->id, mouse));
                         });
        const bool available = isAvailable();
        // Off X11, Qt's fallback for a missing tray connects to an X11-only signal and warns: with no tray
        // there, the icon is kept but not shown.
        if (available || QGuiApplication::platformName() == QLatin1String("xcb"))
            raw->icon->show();
        m_icons.emplace(key, std::move(entry));
        return available;
    }
    case TrayMessage::Modify:
        if (it == m_icons.end())
            return false;
        apply(*it->second, data);
        return true;
    case TrayMessage::Delete:
        if (it == m_icons.end())
            return false;
        it->second->icon->hide();
        m_icons.erase(it);
        return true;
    default:
        return false;
    }
}

} // namespace zelvo::platform
