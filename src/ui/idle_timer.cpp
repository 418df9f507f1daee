// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/idle_timer.h"

#include <QCoreApplication>
#include <QEvent>

namespace zelvo::ui {

IdleTimer::IdleTimer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IdleTimer::idle);
}

void IdleTimer::setSeconds(int seconds) {
    m_seconds = seconds;
    if (seconds > 0) {
        QCoreApplication::instance()->installEventFilter(this); // installed once: a second install moves it first
        restart();
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
        m_timer.stop();
    }
}

void IdleTimer::restart() {
    if (m_seconds > 0)
        m_timer.start(m_seconds * 1000);
}

bool IdleTimer::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        restart();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, e);
}

} // namespace zelvo::ui
