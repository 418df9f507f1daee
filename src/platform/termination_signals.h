// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <memory>

namespace zelvo::platform {

// The end of the program from outside as an event of the main loop, where the program may save: on Linux
// SIGTERM, SIGHUP and SIGINT (a logout, a shutdown, `kill`, Ctrl+C in the terminal), whose handler does
// nothing but write the signal's number into a pipe that a socket notifier reads; on Windows the end of
// the session (WM_ENDSESSION, through Qt's native event filter) and the console's Ctrl+C, Ctrl+Break and
// close. One object per process; the default handling comes back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Whether the handlers are in place (false when they could not be set up).
    bool isActive() const;

Q_SIGNALS:
    // `signal` is SIGTERM, SIGHUP or SIGINT (on Windows SIGTERM for the session's end, SIGINT for the console).
    void received(int signal);

private:
    struct Handlers; // the system's own (termination_signals_linux.cpp, termination_signals_windows.cpp)
    std::unique_ptr<Handlers> m_handlers;
};

} // namespace zelvo::platform
