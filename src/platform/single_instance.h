// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_lock.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace zelvo::platform {

// One running copy per user: the first start takes a lock file and listens on a local socket, both in a
// folder of the user's own (mode 0700; on Windows the pipe is named for the user and open to the user only);
// a later start finds the lock taken, sends the running copy a
// wake-up over the socket and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kLockName = "Zelvo for Windows 1.5 by Vasket";
    static constexpr const char* kServerName = "TDravena";

    // The user's runtime folder (core::UserRuntimeDir), with a warning when $XDG_RUNTIME_DIR is not the one
    // taken. Empty when there is none (the copy then runs alone).
    static QString defaultRuntimeDir();

    explicit SingleInstance(QString runtimeDir = defaultRuntimeDir(), QObject* parent = nullptr);
    SingleInstance(QString lockName, QString serverName, QString runtimeDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock (a lock file left by a process that has died is taken over, whatever it holds) and, when
    // it was free, starts listening for wake-ups. Asked again, gives the same answer. Where no lock can be
    // had (the folder is not the user's own, or cannot be written), this copy runs alone: true.
    bool isFirstInstance();
    // For a second start: the running copy as its lock names it, e.g. "zelvo (process 1234)".
    QString runningCopy() const;
    // For a second start: tells the running copy to show itself, handing on the launcher's activation token
    // (may be empty). True when it confirmed the wake-up; false when no running copy listens (the caller then
    // just ends) or it did not answer within `timeoutMs`.
    bool sendWakeUp(const QByteArray& activationToken = {}, int timeoutMs = 3000);

    QString lockFilePath() const;
    QString serverPath() const;

Q_SIGNALS:
    // A later start asked this (first) instance to show itself; `activationToken` is its launcher's, or empty.
    void wakeUpRequested(const QByteArray& activationToken);

private:
    bool takeLock();
    bool listen();
    void acceptConnections();
    void readWakeUp(QLocalSocket* socket);

    QString m_lockName;
    QString m_serverName;
    QString m_runtimeDir;
    core::FileLock m_lock;
    QLocalServer* m_server = nullptr;
    enum class Role { Unknown, First, Second } m_role = Role::Unknown;
};

// Whether the peer of a connected local socket runs as the same user as this process (false where that
// cannot be told).
bool isSameUserPeer(qintptr socketDescriptor);

// The local server's name for a runtime folder: a socket file there; on Windows a pipe named for the user
// (single_instance_linux.cpp, single_instance_windows.cpp).
QString localServerName(const QString& runtimeDir, const QString& serverName);

} // namespace zelvo::platform
