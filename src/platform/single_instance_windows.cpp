// SPDX-License-Identifier: GPL-3.0-or-later
// The single instance on Windows: a named pipe whose name carries the user's SID and whose access list
// (QLocalServer::UserAccessOption) admits that user only; the pipe's client is checked to be that user too.
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>

#include <memory>
#include <windows.h>

#include <sddl.h> // after windows.h, which it needs

namespace zelvo::platform {

namespace {

// The user a process runs as, as an SID string ("S-1-5-21-..."); empty when it cannot be told.
QString processUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    const auto buffer = std::make_unique<unsigned char[]>(size);
    QString user;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) {
        wchar_t* text = nullptr;
        if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
            user = QString::fromWCharArray(text);
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return user;
}

const QString& thisUser() {
    static const QString user = processUser(::GetCurrentProcess());
    return user;
}

} // namespace

bool isSameUserPeer(qintptr socketDescriptor) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(socketDescriptor), &pid))
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const QString user = processUser(process);
    ::CloseHandle(process);
    return !user.isEmpty() && user == thisUser();
}

QString localServerName(const QString& runtimeDir, const QString& serverName) {
    // Pipes share one name space for all users: the user's SID keeps two users' copies apart, and the
    // runtime folder's hash keeps apart the copies that use other folders (tests).
    const QByteArray folder = QDir(runtimeDir).absolutePath().toLower().toUtf8();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).left(8).toHex());
    return QStringLiteral("zelvo-%1-%2-%3").arg(thisUser(), hash, serverName);
}

} // namespace zelvo::platform
