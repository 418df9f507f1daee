// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>

namespace zelvo::test {

namespace {

// The answers that are polling for their modal: while one is, a modal it may be meant for is left to it.
int g_waitingAnswers = 0;

void stopWaiting(ModalAnswer::State& state) {
    if (state.waiting) {
        state.waiting = false;
        --g_waitingAnswers;
    }
}

void poll(std::shared_ptr<ModalAnswer::State> state, const Expected& expected, ModalAnswer::Answer answer, int leftMs) {
    if (state->cancelled)
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // A modal at work (the password prompt while it derives a key) takes no answer: it is waited out, and
    // the time it works does not count against this answer's (a derivation on a loaded machine takes
    // seconds; the window's watchdog still ends one that never finishes).
    if (modal && modal->property("busy").toBool()) {
        QTimer::singleShot(10, qApp, [=] { poll(state, expected, answer, leftMs); });
        return;
    }
    if (modal) {
        stopWaiting(*state);
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            state->text = shownText(box);
        state->title = modal->windowTitle();
        state->answered = true;
        if (!expected.matches(modal)) {
            failAndClose(modal, QStringLiteral("the modal \"%1\" (%2) came where %3 was expected: %4")
                                    .arg(modal->windowTitle(), QString::fromLatin1(modal->metaObject()->className()),
                                         expected.describe(), state->text));
            return;
        }
        answer(modal);
        return;
    }
    if (leftMs <= 0) {
        stopWaiting(*state);
        return;
    }
    QTimer::singleShot(10, qApp, [=] { poll(state, expected, answer, leftMs - 10); });
}

} // namespace

bool Expected::matches(const QWidget* modal) const {
    if (m_any)
        return true;
    if (m_type)
        return modal->metaObject()->inherits(m_type);
    return modal->windowTitle() == m_caption;
}

QString Expected::describe() const {
    if (m_any)
        return QStringLiteral("any modal");
    if (m_type)
        return QStringLiteral("a %1").arg(QString::fromLatin1(m_type->className()));
    return QStringLiteral("\"%1\"").arg(m_caption);
}

ModalAnswer::ModalAnswer(Expected expected, Answer answer, int timeoutMs) {
    m_state->waiting = true;
    ++g_waitingAnswers;
    QTimer::singleShot(0, qApp,
                       [state = m_state, expected = std::move(expected), answer = std::move(answer), timeoutMs] {
                           poll(state, expected, answer, timeoutMs);
                       });
}

ModalAnswer::~ModalAnswer() {
    m_state->cancelled = true;
    stopWaiting(*m_state);
}

void failAndClose(QWidget* modal, const QString& message) {
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

std::function<void(QWidget*)> pressButton(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QAbstractButton* b = box ? box->button(button) : nullptr;
        if (!b) {
            failAndClose(modal,
                         QStringLiteral("\"%1\" has no button %2 to press").arg(modal->windowTitle()).arg(int(button)));
            return;
        }
        b->click();
    };
}

std::function<void(QWidget*)> clickChild(const QString& objectName) {
    return [objectName](QWidget* modal) {
        auto* b = modal->findChild<QAbstractButton*>(objectName);
        if (!b) {
            failAndClose(modal, QStringLiteral("\"%1\" has no button %2").arg(modal->windowTitle(), objectName));
            return;
        }
        b->click();
    };
}

bool noModalAppeared(const ModalAnswer& guard) {
    QCoreApplication::processEvents();
    return !guard.answered() && !QApplication::activeModalWidget();
}

void closeLeftoverModals() {
    for (int i = 0; i < 10; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        QApplication::processEvents();
    }
}

UnansweredModalGuard::UnansweredModalGuard(int graceMs) : m_graceMs(graceMs) { qApp->installEventFilter(this); }

UnansweredModalGuard::~UnansweredModalGuard() { qApp->removeEventFilter(this); }

bool UnansweredModalGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && widget->isModal())
            QTimer::singleShot(m_graceMs, this, [this, modal = QPointer<QWidget>(widget)] { check(modal); });
    }
    return false;
}

void UnansweredModalGuard::check(QPointer<QWidget> modal) {
    if (!modal || !modal->isVisible())
        return;
    // One above it, an answer still waiting, or its own work (a prompt deriving the key of the password it
    // was given) may yet end it: look again later.
    if (QApplication::activeModalWidget() != modal || g_waitingAnswers > 0 || modal->property("busy").toBool()) {
        QTimer::singleShot(m_graceMs, this, [this, modal] { check(modal); });
        return;
    }
    auto* box = qobject_cast<QMessageBox*>(modal.data());
    failAndClose(modal, QStringLiteral("the modal \"%1\" (%2) came and nothing answered it: %3")
                            .arg(modal->windowTitle(), QString::fromLatin1(modal->metaObject()->className()),
                                 box ? shownText(box) : QString()));
}

} // namespace zelvo::test
