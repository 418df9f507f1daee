// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/fake_tray_shell.h"

#include <QCoreApplication>

namespace zelvo::test {

bool FakeTrayShell::NotifyIcon(platform::TrayMessage message, const platform::NotifyIconData& data) {
    calls.append({message, data});
    return answer;
}

bool FakeTrayShell::click(unsigned id, platform::TrayMouse mouseMessage) const {
    for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
        if (it->message != platform::TrayMessage::Add || it->data.uID != id || !it->data.hWnd)
            continue;
        QCoreApplication::postEvent(
            it->data.hWnd,
            new platform::TrayCallbackEvent(static_cast<QEvent::Type>(it->data.uCallbackMessage), id, mouseMessage));
        return true;
    }
    return false;
}

} // namespace zelvo::test
