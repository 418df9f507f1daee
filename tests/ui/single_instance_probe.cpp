// SPDX-License-Identifier: GPL-3.0-or-later
// A start of the program reduced to its single-instance rule, for the tests that need other processes:
//   single_instance_probe <runtime dir> [hold ms]
// The first instance prints "first", then "woken" (and the activation token, if one came) for each wake-up,
// and ends after `hold ms`; a later one sends its launcher's token with its wake-up, prints "delivered" or
// "undelivered", and ends.
#include "platform/desktop_session.h"
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: single_instance_probe <runtime dir> [hold ms]\n", stderr);
        return 2;
    }
    zelvo::platform::SingleInstance instance(args[1]);
    if (!instance.isFirstInstance()) {
        say(instance.sendWakeUp(zelvo::platform::ActivationTokenFromEnvironment()) ? "delivered" : "undelivered");
        return 0;
    }
    say("first");
    QObject::connect(&instance, &zelvo::platform::SingleInstance::wakeUpRequested, &app,
                     [](const QByteArray& token) { say(token.isEmpty() ? "woken" : "woken " + token); });
    QTimer::singleShot(args.size() > 2 ? args[2].toInt() : 10000, &app, &QCoreApplication::quit);
    return app.exec();
}
