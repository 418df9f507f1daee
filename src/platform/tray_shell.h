#pragma once

#include <QEvent>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <utility>

class QMenu;
class QSystemTrayIcon;

namespace zelvo::platform {

// The shell's tray messages and record flags, with the values the tray protocol gives them.
inline constexpr unsigned NIM_ADD = 0;
inline constexpr unsigned NIM_MODIFY = 1;
inline constexpr unsigned NIM_DELETE = 2;
inline constexpr unsigned NIF_MESSAGE = 1;
inline constexpr unsigned NIF_ICON = 2;
inline constexpr unsigned NIF_TIP = 4;

// The mouse messages a tray callback carries.
inline constexpr unsigned WM_MOUSEMOVE = 512;
inline constexpr unsigned WM_LBUTTONDOWN = 513;
inline constexpr unsigned WM_LBUTTONUP = 514;
inline constexpr unsigned WM_LBUTTONDBLCLK = 515;
inline constexpr unsigned WM_RBUTTONDOWN = 516;
inline constexpr unsigned WM_RBUTTONUP = 517;
inline constexpr unsigned WM_MBUTTONDOWN = 519;

// The tooltip buffer: at most 63 bytes of text and the terminating NUL.
using TipBuffer = std::array<char, 64>;

// One icon's record as the shell receives it; the caller fills it completely before every call.
struct NotifyIconData {
    QWidget* hWnd = nullptr;  // the owner form that receives the callbacks
    unsigned uID = 0;         // the icon's id, unique per owner
    unsigned uFlags = 0;      // which of the fields below the call carries (NIF_*)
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
    TrayCallbackEvent(QEvent::Type type, unsigned iconId, unsigned mouseMessage)
        : QEvent(type), m_iconId(iconId), m_mouseMessage(mouseMessage) {}

    unsigned iconId() const { return m_iconId; }
    unsigned mouseMessage() const { return m_mouseMessage; }

private:
    unsigned m_iconId;
    unsigned m_mouseMessage;
};

// The notification area: adds, changes and removes icons.
class TrayShell {
public:
    virtual ~TrayShell() = default;
    // NIM_ADD, NIM_MODIFY or NIM_DELETE for the icon (data.hWnd, data.uID). False when the shell refused.
    virtual bool NotifyIcon(unsigned message, const NotifyIconData& data) = 0;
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

    bool NotifyIcon(unsigned message, const NotifyIconData& data) override;
    bool isAvailable() const override;
    bool drawsMenus() const override { return m_statusNotifier; }
    void SetMenu(const QWidget* owner, unsigned id, QMenu* menu) override;

    // The icon shown for (owner, id), or null; for tests on a real desktop.
    QSystemTrayIcon* trayIcon(const QWidget* owner, unsigned id) const;

private:
    struct Entry;
    using Key = std::pair<const QWidget*, unsigned>;
    void apply(Entry& entry, const NotifyIconData& data);

    std::map<Key, std::unique_ptr<Entry>> m_icons;
    bool m_statusNotifier = false; // Qt shows the icons through a StatusNotifier host
};

} // namespace zelvo::platform
