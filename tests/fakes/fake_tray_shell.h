// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/tray_shell.h"

#include <QList>
#include <QMenu>
#include <QPointer>

namespace zelvo::test {

// A tray shell that shows nothing and records every call; it can play the shell's mouse callbacks back to
// the owner form of an icon it has been told to add.
class FakeTrayShell final : public platform::TrayShell {
public:
    struct Call {
        platform::TrayMessage message = platform::TrayMessage::Add;
        platform::NotifyIconData data;
        platform::TrayFields flags() const { return data.uFlags; }
    };

    bool NotifyIcon(platform::TrayMessage message, const platform::NotifyIconData& data) override;
    bool isAvailable() const override { return available; }
    bool drawsMenus() const override { return drawsMenusItself; }
    void SetMenu(const QWidget*, unsigned, QMenu* menu) override { menus.append(menu); }

    // Posts the callback for `mouseMessage` on icon `id`, as the shell does, to the owner form and callback
    // type of the icon's last add; false when no such icon was added.
    bool click(unsigned id, platform::TrayMouse mouseMessage) const;

    QList<Call> calls;
    bool available = true;
    bool answer = true;            // what every call returns
    bool drawsMenusItself = false; // as a StatusNotifier tray
    QList<QPointer<QMenu>> menus;  // every menu handed over, in order
};

} // namespace zelvo::test
