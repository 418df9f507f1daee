// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/component.h"
#include "components/notify_event.h"
#include "platform/tray_shell.h"

#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

namespace zelvo::components {

// An event of a component: a callback given the component that fires it.
// Events are the components' common callback type (components/notify_event.h).

class ENotifyIconError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An icon in the desktop's notification area on behalf of a form: shows the icon with its tooltip through the
// tray shell and turns the shell's mouse callbacks, which arrive at the owner form as events, into three
// events of its own. The shell must outlive the component.
class TNotifyIcon : public TComponent {
    Q_OBJECT
    Q_PROPERTY(QIcon Icon READ Icon WRITE SetIcon)
    Q_PROPERTY(bool HideTask READ HideTask WRITE SetHideTask)
    Q_PROPERTY(QString Hint READ Hint WRITE SetHint)
    Q_PROPERTY(bool IconVisible READ IconVisible WRITE SetIconVisible)
    Q_PROPERTY(QMenu* PopupMenu READ PopupMenu WRITE SetPopupMenu)

public:
    // The name under which the tray callback's event type is registered.
    static constexpr const char* kCallbackName = "Zelvo.TNotifyIcon.TrayCallback";

    // `owner` must be a form (a top-level widget) on this thread; raises ENotifyIconError otherwise.
    TNotifyIcon(QObject* owner, platform::TrayShell& shell);
    ~TNotifyIcon() override;

    // The fallback picture, shown while Icon is empty; loaded by LoadDefaultIcon on first use.
    QIcon DefaultIcon() const;
    const QIcon& Icon() const { return m_icon; }
    void SetIcon(const QIcon& value);
    bool HideTask() const { return m_hideTask; }
    void SetHideTask(bool value);
    QString Hint() const { return m_hint; }
    void SetHint(const QString& value);
    bool IconVisible() const { return m_iconVisible; }
    void SetIconVisible(bool value);
    unsigned IconID() const { return m_iconId; }
    QWidget* OwnerHandle() const { return m_ownerHandle; }
    // The menu opened on a right click; not owned, and forgotten when it is destroyed. A tray that draws
    // menus itself is handed the menu; the right click's rules then run as the menu opens.
    QMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(QMenu* value);

    TNotifyEvent OnLeftClick;
    TNotifyEvent OnRightClick;
    TNotifyEvent OnDblClick;

    // Icon when it holds a picture, else DefaultIcon.
    QIcon CurrentIconHandle() const;
    // Fills the shell's record for this icon and sends it `message` with `flags`; the shell's answer is not used.
    void NotifyShell(platform::TrayMessage message, platform::TrayFields flags);

    // The event type of tray callbacks, the same for every instance.
    static QEvent::Type TrayCallbackMessage();

protected:
    void Loaded() override;
    // Supplies DefaultIcon. A descendant overrides it for another fallback picture.
    virtual QIcon LoadDefaultIcon() const;
    // Stands for the subclassed window procedure: consumes this icon's callbacks, passes everything else on.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trayCallback(platform::TrayMouse mouseMessage);
    void rightClick();
    void handMenuToShell();

    platform::TrayShell& m_shell;
    mutable std::optional<QIcon> m_defaultIcon;
    QIcon m_icon;
    bool m_hideTask = false;
    Qt::WindowType m_taskbarType = Qt::Window; // the form's own window type, put back when HideTask ends
    QString m_hint;
    bool m_iconVisible = false;
    unsigned m_iconId = 0;
    QPointer<QWidget> m_ownerHandle;
    QPointer<QMenu> m_popupMenu;
    QMetaObject::Connection m_menuOpening;
    bool m_subclassed = false;
    platform::NotifyIconData m_notifyData;
};

} // namespace zelvo::components
