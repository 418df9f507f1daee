// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Runs the real zelvo-cli (its path comes from the build) as a child process.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

namespace zelvo::test {

struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// `input` is standard input (closed after it); `wrapper` runs the program, e.g. {"setpriv", ...}.
// The child always runs in a session of its own, without a controlling terminal, so that a
// password prompt can never wait for a key press.
inline CliRun RunCli(const QStringList& arguments, const QByteArray& input = {},
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     const QStringList& wrapper = {}) {
    QProcess process;
    QStringList command = QStringList{QStringLiteral("setsid"), QStringLiteral("--wait")} + wrapper;
    command << QStringLiteral(ZELVO_CLI_PATH) << arguments;
    process.setProcessEnvironment(environment);
    process.start(command.front(), command.mid(1));
    CliRun run;
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        run.err = "timed out";
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

inline QByteArray ReadFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace zelvo::test
