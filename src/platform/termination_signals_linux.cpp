// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo::platform {

namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end, for the handler: a signal handler can reach nothing but a global.
volatile sig_atomic_t g_writeFd = -1;

extern "C" void onTerminationSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(g_writeFd, &number, 1); // async-signal-safe; a full pipe loses
                                                                          // only a repeat
    errno = savedErrno;
}

} // namespace

struct TerminationSignals::Handlers {
    int pipe[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr; // the owner's child
};

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent), m_handlers(std::make_unique<Handlers>()) {
    int* const pipe = m_handlers->pipe;
    if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Zelvo: cannot watch for termination signals: %s", std::strerror(errno));
        return;
    }
    g_writeFd = pipe[1];
    m_handlers->notifier = new QSocketNotifier(pipe[0], QSocketNotifier::Read, this);
    connect(m_handlers->notifier, &QSocketNotifier::activated, this, [this, fd = pipe[0]] {
        unsigned char numbers[16];
        ssize_t n = 0;
        while ((n = ::read(fd, numbers, sizeof numbers)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                Q_EMIT received(numbers[i]);
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (const int signal : kSignals)
        std::signal(signal, SIG_DFL);
    g_writeFd = -1;
    delete m_handlers->notifier; // before the pipe it watches
    for (const int fd : m_handlers->pipe)
        if (fd >= 0)
            ::close(fd);
}

bool TerminationSignals::isActive() const { return m_handlers->notifier != nullptr; }

} // namespace zelvo::platform
