// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace zelvo::test {

// Which modal an answer is meant for: one with this caption (the message boxes: "Confirm", "Error", the
// program's title), one of this class (the program's dialogs), or any modal at all (only for a guard that
// answers one that should not come, so that nothing hangs).
class Expected {
public:
    Expected(const char* caption) : m_caption(QString::fromUtf8(caption)) {}
    Expected(QString caption) : m_caption(std::move(caption)) {}
    template <class Dialog> static Expected dialog() { return Expected(&Dialog::staticMetaObject); }
    static Expected any() { return Expected(static_cast<const QMetaObject*>(nullptr)); }

    bool matches(const QWidget* modal) const;
    QString describe() const;

private:
    explicit Expected(const QMetaObject* type) : m_type(type), m_any(!type) {}

    QString m_caption;
    const QMetaObject* m_type = nullptr;
    bool m_any = false;
};

// Answers the next modal dialog or message box from a queued callback, so a test that opens one never
// blocks: polls until QApplication::activeModalWidget() is there (at most `timeoutMs`), then runs
// `answer` on it. A modal other than the expected one fails the test and is closed unanswered. If no
// modal appears in time, `answered()` stays false and the test fails on it.
class ModalAnswer {
public:
    using Answer = std::function<void(QWidget* modal)>;
    ModalAnswer(Expected expected, Answer answer, int timeoutMs = 5000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return m_state->answered; }
    // The text of the message box that was answered, if it was one.
    QString text() const { return m_state->text; }
    QString title() const { return m_state->title; }

    struct State {
        bool answered = false;
        bool cancelled = false;
        bool waiting = false; // polling for its modal
        QString text;
        QString title;
    };

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A message box's text as the user reads it: without the zero-width spaces that let a path wrap.
inline QString shownText(const QMessageBox* box) { return box->text().remove(QChar(0x200B)); }

// Fails the running test with `message` from inside an answer, and closes `modal` so that nothing hangs.
void failAndClose(QWidget* modal, const QString& message);

// Presses a standard button of the message box that is shown next; fails when it has no such button.
std::function<void(QWidget*)> pressButton(QMessageBox::StandardButton button);
// Finds a child button by objectName in the next modal and clicks it; fails when there is none.
std::function<void(QWidget*)> clickChild(const QString& objectName);

// Whether no modal came while `guard` was armed: the events already posted are delivered first (a queued
// command could still open one), then neither the guard answered one nor is one open.
bool noModalAppeared(const ModalAnswer& guard);

// Closes every modal left open, so one failed test does not block the next.
void closeLeftoverModals();

// Fails the running test as soon as a modal has stood open for `graceMs` with no ModalAnswer waiting, and
// closes it: a modal that nothing is going to answer would otherwise hold the test until a watchdog fires.
// A window fixture holds one for as long as its window lives.
class UnansweredModalGuard : public QObject {
public:
    explicit UnansweredModalGuard(int graceMs = 1500);
    ~UnansweredModalGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check(QPointer<QWidget> modal);

    int m_graceMs;
};

} // namespace zelvo::test
