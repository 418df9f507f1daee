#pragma once

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>

namespace zelvo::test {

// Answers the next modal dialog or message box from a queued callback, so a test that opens one never
// blocks: polls until QApplication::activeModalWidget() is there (at most `timeoutMs`), then runs
// `answer` on it. If no modal appears in time, `failed()` says so and the test fails on it.
class ModalAnswer {
public:
    using Answer = std::function<void(QWidget* modal)>;
    explicit ModalAnswer(Answer answer, int timeoutMs = 5000);
    ~ModalAnswer();
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return *m_answered; }
    // The text of the message box that was answered, if it was one.
    QString text() const { return *m_text; }
    QString title() const { return *m_title; }

private:
    std::shared_ptr<bool> m_answered = std::make_shared<bool>(false);
    std::shared_ptr<QString> m_text = std::make_shared<QString>();
    std::shared_ptr<QString> m_title = std::make_shared<QString>();
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};

// A message box's text as the user reads it: without the zero-width spaces that let a path wrap.
inline QString shownText(const QMessageBox* box) { return box->text().remove(QChar(0x200B)); }

// Presses a standard button of the message box that is shown next.
std::function<void(QWidget*)> pressButton(QMessageBox::StandardButton button);
// Finds a child button by objectName in the next modal and clicks it.
std::function<void(QWidget*)> clickChild(const QString& objectName);

// Closes every modal left open, so one failed test does not block the next.
void closeLeftoverModals();

} // namespace zelvo::test
