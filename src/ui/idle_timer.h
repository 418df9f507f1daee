// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

namespace zelvo::ui {

// Tells when the program has had no input from the user (keys, mouse buttons, the wheel, moves of the
// mouse over its windows) for a given time. Watches every window of the program.
class IdleTimer : public QObject {
    Q_OBJECT
public:
    explicit IdleTimer(QObject* parent = nullptr);

    // Seconds without input until idle(); 0 stops the watch.
    void setSeconds(int seconds);
    int seconds() const { return m_seconds; }
    // Starts the wait again, as input does.
    void restart();

Q_SIGNALS:
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QTimer m_timer;
    int m_seconds = 0;
};

} // namespace zelvo::ui
