#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace zelvo::platform {

// One running copy per user: the first start takes a lock file and listens on a local socket, both in the
// user's runtime directory; a later start finds the lock taken, sends the running copy a wake-up over the
// socket and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLockName = "Zelvo for Windows 1.5 by Vasket";
    static constexpr const char* kServerName = "TDravena";

    // The user's runtime directory (QStandardPaths::RuntimeLocation).
    static QString defaultRuntimeDir();

    explicit SingleInstance(QString runtimeDir = defaultRuntimeDir(), QObject* parent = nullptr);
    SingleInstance(QString lockName, QString serverName, QString runtimeDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (a lock left by a process that has died is taken over) and, when it was free, starts
    // listening for wake-ups. Asked again, gives the same answer.
    bool isFirstInstance();
    // For a second start: tells the running copy to show itself. True when it confirmed the wake-up; false
    // when no running copy listens (the caller then just ends) or it did not answer within `timeoutMs`.
    bool sendWakeUp(int timeoutMs = 3000);

    QString lockFilePath() const;
    QString serverPath() const;

Q_SIGNALS:
    // A later start asked this (first) instance to show itself.
    void wakeUpRequested();

private:
    bool takeLock();
    bool listen();
    void acceptConnections();
    void readWakeUp(QLocalSocket* socket);

    QString m_lockName;
    QString m_serverName;
    QString m_runtimeDir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    enum class Role { Unknown, First, Second } m_role = Role::Unknown;
};

// Whether the peer of a connected local socket runs as the same user as this process (false where that
// cannot be told).
bool isSameUserPeer(qintptr socketDescriptor);

} // namespace zelvo::platform
