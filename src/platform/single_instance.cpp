// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/single_instance.h"

#include "core/private_data.h"
#include "platform/desktop_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <utility>

namespace zelvo::platform {

namespace {

const QByteArray kWakeUp = QByteArrayLiteral("wake-up");
const QByteArray kConfirm = QByteArrayLiteral("ok");
constexpr int kMaxLine = 300; // "wake-up", a space and an activation token
constexpr int kClientIdleMs = 5000;
// A first instance takes a moment between its lock and its socket; a second start waits that long for it.
constexpr int kConnectRetryMs = 1000;

} // namespace

QString SingleInstance::defaultRuntimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString dir = core::UserRuntimeDir();
    if (!xdg.isEmpty() && dir != QDir(xdg).absolutePath())
        qWarning("Zelvo: XDG_RUNTIME_DIR (%s) is not a folder of this user's own with mode 0700; using %s",
                 qPrintable(xdg), dir.isEmpty() ? "none" : qPrintable(QDir::toNativeSeparators(dir)));
    if (dir.isEmpty())
        qWarning("Zelvo: no folder of this user's own for the single-instance lock; this copy runs alone");
    return dir;
}

SingleInstance::SingleInstance(QString runtimeDir, QObject* parent)
    : SingleInstance(QString::fromLatin1(kLockName), QString::fromLatin1(kServerName), std::move(runtimeDir), parent) {}

SingleInstance::SingleInstance(QString lockName, QString serverName, QString runtimeDir, QObject* parent)
    : QObject(parent), m_lockName(std::move(lockName)), m_serverName(std::move(serverName)),
      m_runtimeDir(std::move(runtimeDir)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFilePath() const {
    return QDir(m_runtimeDir).filePath(m_lockName + QStringLiteral(".lock"));
}

QString SingleInstance::serverPath() const { return localServerName(m_runtimeDir, m_serverName); }

bool SingleInstance::isFirstInstance() {
    if (m_role == Role::Unknown) {
        m_role = takeLock() ? Role::First : Role::Second;
        if (m_role == Role::First && m_lock.held() && !listen())
            qWarning("Zelvo: cannot listen on %s: a later start cannot wake this one",
                     qPrintable(QDir::toNativeSeparators(serverPath())));
    }
    return m_role == Role::First;
}

bool SingleInstance::takeLock() {
    // Only a folder of the user's own: in a shared one another user could squat the lock or the socket.
    if (!core::IsPrivateDir(m_runtimeDir)) {
        qWarning("Zelvo: %s is not a folder of this user's own with mode 0700; this copy runs alone",
                 qPrintable(QDir::toNativeSeparators(m_runtimeDir)));
        return true;
    }
    // The system lets the lock go with its process, however that ends: a lock file left by a crash, empty
    // or not, blocks nobody, and a copy that has run for days keeps its lock.
    m_lock = core::FileLock::take(lockFilePath(), QCoreApplication::applicationName());
    if (m_lock.held())
        return true;
    if (m_lock.state() == core::FileLock::State::Busy)
        return false;
    // The lock cannot be made at all: nothing tells of another copy, and refusing to start would lock the
    // user out of the notes (the notebook's own lock still keeps two programs from writing it unawares).
    qWarning("Zelvo: cannot create the lock file %s: %s", qPrintable(QDir::toNativeSeparators(lockFilePath())),
             qPrintable(m_lock.reason()));
    return true;
}

QString SingleInstance::runningCopy() const {
    return m_lock.state() == core::FileLock::State::Busy ? m_lock.owner() : QString();
}

bool SingleInstance::listen() {
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left there belongs to a copy that has died.
    QLocalServer::removeServer(serverPath());
    if (!m_server->listen(serverPath()))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!isSameUserPeer(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readWakeUp(socket); });
        QTimer::singleShot(kClientIdleMs, socket, [socket] { socket->abort(); });
        readWakeUp(socket);
    }
}

void SingleInstance::readWakeUp(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(kMaxLine + 1).trimmed();
        const qsizetype space = line.indexOf(' ');
        const QByteArray word = space < 0 ? line : line.left(space);
        const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
        if (word != kWakeUp || (space >= 0 && !IsActivationToken(token)))
            continue;
        socket->write(kConfirm + '\n');
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT wakeUpRequested(token);
        return;
    }
    if (socket->bytesAvailable() > kMaxLine)
        socket->abort();
}

bool SingleInstance::sendWakeUp(const QByteArray& activationToken, int timeoutMs) {
    if (m_runtimeDir.isEmpty())
        return false; // a bare name would be looked up in a shared folder
    const QDeadlineTimer deadline(timeoutMs);
    const QDeadlineTimer connectDeadline(std::min(timeoutMs, kConnectRetryMs));
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        const auto error = socket.error();
        if ((error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError) ||
            connectDeadline.hasExpired())
            return false;
        socket.abort();
        QThread::msleep(20);
    }
    socket.write(IsActivationToken(activationToken) ? kWakeUp + ' ' + activationToken + '\n' : kWakeUp + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    return socket.readLine(kMaxLine + 1).trimmed() == kConfirm;
}

} // namespace zelvo::platform
