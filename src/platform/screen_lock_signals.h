#pragma once

#include <QObject>
#include <QString>

namespace zelvo::platform {

// Tells when the desktop locks its screen: the screen saver's ActiveChanged(true) on the session bus
// (org.freedesktop.ScreenSaver, or GNOME's and MATE's own screen saver interfaces) or the Lock signal that
// logind sends to this program's login session on the system bus. A bus that is not there is simply
// not watched.
class ScreenLockSignals : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockSignals(QObject* parent = nullptr);

Q_SIGNALS:
    void locked();

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);
    void sessionLocked();

private:
    void watchLoginSession(const QString& sessionPath);
};

} // namespace zelvo::platform
