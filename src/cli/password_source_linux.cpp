// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal's password prompt on Linux: /dev/tty with its echo off (termios).
#include "cli/password_source.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace zelvo::cli {

namespace {

// The terminal whose echo is off, so that an interrupt at the prompt can turn it back on. A signal
// handler can reach nothing else.
int g_echoOffFd = -1;
termios g_savedTermios{};

void RestoreEchoAndReraise(int signal) {
    if (g_echoOffFd >= 0)
        ::tcsetattr(g_echoOffFd, TCSAFLUSH, &g_savedTermios);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

// Standard input and output carry bytes as they are already.
void PrepareStandardStreams() {}

std::optional<QByteArray> PasswordSource::askTerminal(const QString& prompt) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    termios saved{};
    const bool isTerminal = ::tcgetattr(fd, &saved) == 0;
    if (isTerminal) {
        g_savedTermios = saved;
        g_echoOffFd = fd;
        std::signal(SIGINT, RestoreEchoAndReraise);
        std::signal(SIGTERM, RestoreEchoAndReraise);
        std::signal(SIGHUP, RestoreEchoAndReraise);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    // Only now that echo is off: a password typed as soon as the prompt shows is neither echoed nor flushed.
    const QByteArray promptBytes = prompt.toLocal8Bit();
    [[maybe_unused]] auto written = ::write(fd, promptBytes.constData(), static_cast<size_t>(promptBytes.size()));
    QByteArray line;
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = line.isEmpty();
            break;
        }
        if (c == '\n')
            break;
        line.append(c);
    }
    if (isTerminal) {
        ::tcsetattr(fd, TCSAFLUSH, &saved);
        g_echoOffFd = -1;
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
    }
    ::close(fd);
    if (ended)
        return std::nullopt;
    return WithoutLineEnd(line);
}

} // namespace zelvo::cli
