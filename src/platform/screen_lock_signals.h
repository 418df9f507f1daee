// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

namespace zelvo::platform {

// Tells when the desktop locks its screen: the screen saver's ActiveChanged(true) on the session bus
// (org.freedesktop.ScreenSaver, or GNOME's and MATE's own screen saver interfaces) or the Lock signal that
// logind sends to this program's login session on the system bus. A bus that is not there is simply
// not watched. On Windows: the session's lock as WTSRegisterSessionNotification reports it (WTS_SESSION_LOCK).
class ScreenLockSignals : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockSignals(QObject* parent = nullptr);
    ~ScreenLockSignals() override;
    ScreenLockSignals(const ScreenLockSignals&) = delete;
    ScreenLockSignals& operator=(const ScreenLockSignals&) = delete;

Q_SIGNALS:
    void locked();

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();

private:
    void watchLoginSession(const QString& sessionPath);

    quintptr m_window = 0; // Windows: the hidden window that the session's notifications are sent to
};

} // namespace zelvo::platform
