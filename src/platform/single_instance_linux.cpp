// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance's socket on Linux: a file in the runtime folder, the peer's user from the socket's
// credentials.
#include "platform/single_instance.h"

#include <QDir>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace zelvo::platform {

bool isSameUserPeer(qintptr socketDescriptor) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
}

QString localServerName(const QString& runtimeDir, const QString& serverName) {
    return QDir(runtimeDir).filePath(serverName);
}

} // namespace zelvo::platform
