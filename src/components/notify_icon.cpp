// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/notify_icon.h"

#include "platform/window_front.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QThread>

namespace zelvo::components {

using namespace zelvo::platform;

namespace {

// Ids towards the shell, one per component, never reused in the process.
unsigned NextIconID = 0;

constexpr TrayFields kAllFlags = TrayField::Message | TrayField::Icon | TrayField::Tip;
// Indexed by the new IconVisible.
constexpr TrayMessage kVisibleMessage[2] = {TrayMessage::Delete, TrayMessage::Add};

} // namespace

QEvent::Type TNotifyIcon::TrayCallbackMessage() { return registeredEventType(QString::fromLatin1(kCallbackName)); }

TNotifyIcon::TNotifyIcon(QObject* owner, TrayShell& shell) : TComponent(owner), m_shell(shell) {
    auto* form = qobject_cast<QWidget*>(owner);
    if (!form || !form->isWindow())
        throw ENotifyIconError("The owner must be a top-level widget");
    // The filter sees the form's events only on the form's own thread; Qt refuses it across threads.
    if (form->thread() != QThread::currentThread() || thread() != form->thread())
        throw ENotifyIconError("Cannot filter the owner's events: it lives on another thread");
    m_ownerHandle = form;
    form->installEventFilter(this);
    m_subclassed = true;
    TrayCallbackMessage();
    m_iconId = NextIconID++;
}

TNotifyIcon::~TNotifyIcon() {
    if (m_iconVisible)
        SetIconVisible(false);
    if (m_subclassed && m_ownerHandle)
        m_ownerHandle->removeEventFilter(this);
}

QIcon TNotifyIcon::DefaultIcon() const {
    // Loaded on first use rather than in the constructor: a descendant's LoadDefaultIcon cannot run from a
    // base constructor in C++, and only the loaded picture is ever seen.
    if (!m_defaultIcon)
        m_defaultIcon = LoadDefaultIcon();
    return *m_defaultIcon;
}

QIcon TNotifyIcon::LoadDefaultIcon() const { return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon); }

QIcon TNotifyIcon::CurrentIconHandle() const {
    // An icon made from a file that is missing or not a picture is not null, but it draws nothing.
    const bool hasPicture = !m_icon.isNull() && !m_icon.pixmap(QSize(32, 32)).isNull();
    return hasPicture ? m_icon : DefaultIcon();
}

void TNotifyIcon::NotifyShell(TrayMessage message, TrayFields flags) {
    m_notifyData = NotifyIconData{};
    m_notifyData.hWnd = m_ownerHandle;
    m_notifyData.uID = m_iconId;
    m_notifyData.uFlags = flags;
    m_notifyData.uCallbackMessage = TrayCallbackMessage();
    m_notifyData.hIcon = CurrentIconHandle();
    m_notifyData.setTip(m_hint.toUtf8());
    m_shell.NotifyIcon(message, m_notifyData);
}

void TNotifyIcon::Loaded() {
    TComponent::Loaded();
    if (m_iconVisible) {
        NotifyShell(TrayMessage::Add, kAllFlags);
        handMenuToShell();
    }
}

void TNotifyIcon::SetPopupMenu(QMenu* value) {
    if (value == m_popupMenu)
        return;
    disconnect(m_menuOpening);
    m_popupMenu = value;
    if (value && m_shell.drawsMenus())
        m_menuOpening = connect(value, &QMenu::aboutToShow, this, &TNotifyIcon::rightClick);
    if (m_iconVisible)
        handMenuToShell();
}

void TNotifyIcon::handMenuToShell() {
    if (m_shell.drawsMenus())
        m_shell.SetMenu(m_ownerHandle, m_iconId, m_popupMenu);
}

void TNotifyIcon::SetIcon(const QIcon& value) {
    m_icon = value;
    if (m_iconVisible)
        NotifyShell(TrayMessage::Modify, TrayField::Icon);
}

void TNotifyIcon::SetHideTask(bool value) {
    if (value == m_hideTask)
        return;
    m_hideTask = value;
    if (isDesigning() || !m_ownerHandle)
        return;
    // A tool window is kept off the taskbar. Changing the window type hides the form, so show it again.
    QWidget* form = m_ownerHandle;
    const bool wasVisible = form->isVisible();
    if (value)
        m_taskbarType = form->windowType();
    const Qt::WindowFlags type = value ? Qt::Tool : m_taskbarType;
    form->setWindowFlags((form->windowFlags() & ~Qt::WindowType_Mask) | type);
    if (wasVisible)
        form->show();
}

void TNotifyIcon::SetHint(const QString& value) {
    if (value == m_hint)
        return;
    m_hint = value;
    if (m_iconVisible)
        NotifyShell(TrayMessage::Modify, TrayField::Tip);
}

void TNotifyIcon::SetIconVisible(bool value) {
    if (value == m_iconVisible)
        return;
    m_iconVisible = value;
    NotifyShell(kVisibleMessage[value], kAllFlags);
    if (value)
        handMenuToShell();
}

bool TNotifyIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ownerHandle && event->type() == TrayCallbackMessage()) {
        const auto* callback = dynamic_cast<const TrayCallbackEvent*>(event);
        if (callback && callback->iconId() == m_iconId) {
            trayCallback(callback->mouseMessage());
            return true;
        }
    }
    return TComponent::eventFilter(watched, event);
}

void TNotifyIcon::rightClick() {
    // The form's open dialog, or the form when it is on the screen, comes forward so the menu belongs to
    // the active window; a hidden form stays hidden.
    BringToFront(m_ownerHandle, Reveal::KeepHidden);
    if (OnRightClick)
        OnRightClick(this);
}

void TNotifyIcon::trayCallback(TrayMouse mouseMessage) {
    switch (mouseMessage) {
    case TrayMouse::LeftDown:
        if (OnLeftClick)
            OnLeftClick(this);
        break;
    case TrayMouse::LeftDoubleClick:
        if (OnDblClick)
            OnDblClick(this);
        break;
    case TrayMouse::RightDown: {
        const QPointer<TNotifyIcon> self(this);
        rightClick();
        if (!self)
            return;
        QMenu* menu = m_popupMenu;
        if (!m_shell.drawsMenus()) {
            if (menu)
                menu->exec(QCursor::pos());
            break;
        }
        // A tray that draws menus asks for one this way only when it draws none itself (swaybar's right click
        // calls the item's ContextMenu): the menu opens over the owner form, shown for it, since a Wayland
        // menu must belong to a window on the screen, where the pointer's place is not known.
        if (!menu || !m_ownerHandle)
            break;
        BringToFront(m_ownerHandle, Reveal::ShowHidden);
        if (!self || m_popupMenu != menu)
            break;
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
            menu->exec(m_ownerHandle->mapToGlobal(QPoint(0, 0)));
            break;
        }
        // A Wayland compositor refuses a popup that no input event of this program opened (the click was the
        // bar's): the menu's items come in a small window of the owner's instead, closed by a choice or Escape.
        auto* items = new QMenu(m_ownerHandle);
        items->setObjectName(menu->objectName() + QStringLiteral("Window"));
        items->setWindowFlags(Qt::Tool);
        items->setAttribute(Qt::WA_DeleteOnClose);
        items->addActions(menu->actions());
        items->setDefaultAction(menu->defaultAction());
        QObject::connect(items, &QMenu::triggered, items, &QWidget::close);
        Q_EMIT menu->aboutToShow();
        items->show();
        items->activateWindow();
        break;
    }
    default: // moves, releases and the other buttons
        break;
    }
}

} // namespace zelvo::components
