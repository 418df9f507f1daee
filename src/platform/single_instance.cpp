#include "platform/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <utility>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace zelvo::platform {

namespace {

const QByteArray kWakeUp = QByteArrayLiteral("wake-up");
const QByteArray kConfirm = QByteArrayLiteral("ok");
constexpr int kMaxLine = 64;
constexpr int kClientIdleMs = 5000;
// A first instance takes a moment between its lock and its socket; a second start waits that long for it.
constexpr int kConnectRetryMs = 1000;

#if defined(Q_OS_UNIX)
// Serialises lock attempts in the runtime directory. QLockFile removes a stale lock by name, so two starts
// that both find the same stale lock could otherwise each remove it, one of them removing the fresh lock the
// other has just made, and both would run. The guard is held only around the attempt.
class LockGuard {
public:
    explicit LockGuard(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        const QDeadlineTimer deadline(2000);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (deadline.hasExpired()) { // a stuck holder: go on as QLockFile alone would
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(2);
        }
    }
    ~LockGuard() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the flock
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    int m_fd = -1;
};
#else
// Elsewhere a lock file that is open cannot be removed, so a stale lock is only ever taken over once.
class LockGuard {
public:
    explicit LockGuard(const QString&) {}
};
#endif

} // namespace

bool isSameUserPeer(qintptr socketDescriptor) {
#if defined(Q_OS_LINUX)
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(socketDescriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    // The named pipe's access list (QLocalServer::UserAccessOption) admits only this user.
    Q_UNUSED(socketDescriptor);
    return true;
#endif
}

QString SingleInstance::defaultRuntimeDir() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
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

QString SingleInstance::serverPath() const {
    return QDir(m_runtimeDir).filePath(m_serverName);
}

bool SingleInstance::isFirstInstance() {
    if (m_role == Role::Unknown) {
        m_role = takeLock() ? Role::First : Role::Second;
        if (m_role == Role::First && !listen())
            qWarning("Zelvo: cannot listen on %s: a later start cannot wake this one",
                     qPrintable(QDir::toNativeSeparators(serverPath())));
    }
    return m_role == Role::First;
}

bool SingleInstance::takeLock() {
    QDir().mkpath(m_runtimeDir);
    const LockGuard guard(lockFilePath() + QStringLiteral(".guard"));
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose process has died is stale; a copy that has run for days keeps its lock.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError)
        return false;
    // The lock cannot be made at all (no runtime directory, no permission): nothing tells of another copy,
    // and refusing to start would lock the user out of the notes.
    qWarning("Zelvo: cannot create the lock file %s", qPrintable(QDir::toNativeSeparators(lockFilePath())));
    return true;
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
        if (socket->readLine(kMaxLine + 1).trimmed() != kWakeUp)
            continue;
        socket->write(kConfirm + '\n');
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT wakeUpRequested();
        return;
    }
    if (socket->bytesAvailable() > kMaxLine)
        socket->abort();
}

bool SingleInstance::sendWakeUp(int timeoutMs) {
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
    socket.write(kWakeUp + '\n');
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    return socket.readLine(kMaxLine + 1).trimmed() == kConfirm;
}

} // namespace zelvo::platform
