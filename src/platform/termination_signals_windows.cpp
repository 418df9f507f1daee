// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/termination_signals.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <atomic>
#include <csignal>
#include <windows.h>

namespace zelvo::platform {

namespace {

// The object the console's handler reports to: the handler runs on a thread of the system's own.
std::atomic<TerminationSignals*> g_receiver{nullptr};
// Set by the main loop once the program has answered a console close, which ends the process when the
// handler returns.
HANDLE g_answered = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
    TerminationSignals* const receiver = g_receiver.load();
    if (!receiver)
        return FALSE;
    const int signal = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    QMetaObject::invokeMethod(
        receiver,
        [receiver, signal] {
            Q_EMIT receiver->received(signal);
            ::SetEvent(g_answered);
        },
        Qt::QueuedConnection);
    // Windows ends the process as soon as a close, logoff or shutdown handler returns: wait for the save.
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_answered, 4500);
    return TRUE;
}

} // namespace

// WM_ENDSESSION reaches every top-level window of the program: it is reported once. (WM_QUERYENDSESSION is
// Qt's own: it asks the window through commitDataRequest.)
struct TerminationSignals::Handlers final : QAbstractNativeEventFilter {
    explicit Handlers(TerminationSignals& signals) : owner(signals) {}
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        const MSG* const msg = static_cast<const MSG*>(message);
        if (eventType == "windows_generic_MSG" && msg->message == WM_ENDSESSION && msg->wParam && !ended) {
            ended = true;
            Q_EMIT owner.received(SIGTERM); // the session ends as soon as this returns: saved now
        }
        return false;
    }
    TerminationSignals& owner;
    bool ended = false;
    bool consoleHandler = false;
};

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent), m_handlers(std::make_unique<Handlers>(*this)) {
    QCoreApplication::instance()->installNativeEventFilter(m_handlers.get());
    g_answered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_receiver = this;
    m_handlers->consoleHandler = g_answered && ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

TerminationSignals::~TerminationSignals() {
    ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
    g_receiver = nullptr;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(m_handlers.get());
    if (g_answered)
        ::CloseHandle(std::exchange(g_answered, nullptr));
}

bool TerminationSignals::isActive() const { return m_handlers->consoleHandler; }

} // namespace zelvo::platform
