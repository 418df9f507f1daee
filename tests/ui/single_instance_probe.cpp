// A start of the program reduced to its single-instance rule, for the tests that need other processes:
//   single_instance_probe <runtime dir> [hold ms]
// The first instance prints "first", then "woken" for each wake-up, and ends after `hold ms`; a later one
// prints "delivered" or "undelivered" after sending its wake-up, and ends.
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* line) {
    std::fputs(line, stdout);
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
        say(instance.sendWakeUp() ? "delivered" : "undelivered");
        return 0;
    }
    say("first");
    QObject::connect(&instance, &zelvo::platform::SingleInstance::wakeUpRequested, &app, [] { say("woken"); });
    QTimer::singleShot(args.size() > 2 ? args[2].toInt() : 10000, &app, &QCoreApplication::quit);
    return app.exec();
}
