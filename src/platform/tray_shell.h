// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QFlags>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QMenu;
class QSystemTrayIcon;

namespace zelvo::platform {

// The shell's tray messages, with the values of NIM_ADD, NIM_MODIFY and NIM_DELETE (macros on Windows, so
// not their names).
enum class TrayMessage : unsigned { Add = 0, Modify = 1, Delete = 2 };

// Which fields of the record a call carries: NIF_MESSAGE, NIF_ICON and NIF_TIP.
enum class TrayField : unsigned { Message = 1, Icon = 2, Tip = 4 };
Q_DECLARE_FLAGS(TrayFields, TrayField)
Q_DECLARE_OPERATORS_FOR_FLAGS(TrayFields)

// The mouse messages a tray callback carries: WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
// WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK and WM_MBUTTONDOWN.
enum class TrayMouse : unsigned {
    Move = 512,
    LeftDown = 513,
    LeftUp = 514,
    LeftDoubleClick = 515,
    RightDown = 516,
    RightUp = 517,
    RightDoubleClick = 518,
    MiddleDown = 519,
};

// The tooltip buffer: at most 63 bytes of text and the terminating NUL.
using TipBuffer = std::array<char, 64>;

// One icon's record as the shell receives it; the caller fills it completely before every call.
struct NotifyIconData {
    QWidget* hWnd = nullptr;  // the owner form that receives the callbacks
    unsigned uID = 0;         // the icon's id, unique per owner
    TrayFields uFlags;        // which of the fields below the call carries
    int uCallbackMessage = 0; // the event type posted to hWnd for mouse actions
    QIcon hIcon;
    TipBuffer szTip{}; // NUL-terminated

    // The tooltip up to its NUL.
    QByteArray tip() const;
    // Fills szTip from `text`: up to its first NUL, cut to at most 63 bytes, never inside a UTF-8 sequence.
    void setTip(QByteArrayView text);
};

// Returns the event type registered for `name`: the same number for the same name for the whole process.
QEvent::Type registeredEventType(const QString& name);

// The callback posted to the owner form when the user acts on a tray icon.
class TrayCallbackEvent : public QEvent {
public:
    TrayCallbackEvent(QEvent::Type type, unsigned iconId, TrayMouse mouseMessage)
        : QEvent(type), m_iconId(iconId), m_mouseMessage(mouseMessage) {}

    unsigned iconId() const { return m_iconId; }
    TrayMouse mouseMessage() const { return m_mouseMessage; }

private:
    unsigned m_iconId;
    TrayMouse m_mouseMessage;
};

// The notification area: adds, changes and removes icons.
class TrayShell {
public:
    virtual ~TrayShell() = default;
    // Adds, changes or removes the icon (data.hWnd, data.uID). False when the shell refused.
    virtual bool NotifyIcon(TrayMessage message, const NotifyIconData& data) = 0;
    // Whether the desktop has a notification area at all.
    virtual bool isAvailable() const = 0;
    // Whether the tray draws an icon's menu itself, from the menu handed over with SetMenu (StatusNotifier
    // trays, through D-Bus); otherwise the owner opens its own menu on a right click.
    virtual bool drawsMenus() const { return false; }
    // Hands `menu` (or none) to the tray for the shown icon (owner, id), where the tray draws menus.
    virtual void SetMenu(const QWidget* owner, unsigned id, QMenu* menu) {
        Q_UNUSED(owner);
        Q_UNUSED(id);
        Q_UNUSED(menu);
    }
};

// The tray of the desktop through QSystemTrayIcon: one icon per (owner, id).
class QtTrayShell final : public TrayShell {
public:
    QtTrayShell();
    ~QtTrayShell() override;
    QtTrayShell(const QtTrayShell&) = delete;
    QtTrayShell& operator=(const QtTrayShell&) = delete;

    bool NotifyIcon(TrayMessage message, const NotifyIconData& data) override;
    bool isAvailable() const override;
    bool drawsMenus() const override { return statusNotifier(); }
    void SetMenu(const QWidget* owner, unsigned id, QMenu* menu) override;

    // The icon shown for (owner, id), or null; for tests on a real desktop.
    QSystemTrayIcon* trayIcon(const QWidget* owner, unsigned id) const;

private:
    struct Entry;
    using Key = std::pair<const QWidget*, unsigned>;
    void apply(Entry& entry, const NotifyIconData& data);
    bool statusNotifier() const;

    std::map<Key, std::unique_ptr<Entry>> m_icons;
    // Whether Qt shows the icons through a StatusNotifier host: asked of the session bus when an icon or its
    // menu first needs it, not at start-up, where connecting to the bus came before the window's first paint.
    mutable std::optional<bool> m_statusNotifier;
};

} // namespace zelvo::platform
