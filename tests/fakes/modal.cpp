#include "fakes/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace zelvo::test {

namespace {

void poll(std::shared_ptr<bool> answered, std::shared_ptr<bool> cancelled, std::shared_ptr<QString> text,
          std::shared_ptr<QString> title, ModalAnswer::Answer answer, int leftMs) {
    if (*cancelled)
        return;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            *text = shownText(box);
        *title = modal->windowTitle();
        *answered = true;
        answer(modal);
        return;
    }
    if (leftMs <= 0)
        return;
    QTimer::singleShot(10, qApp, [=] { poll(answered, cancelled, text, title, answer, leftMs - 10); });
}

} // namespace

ModalAnswer::ModalAnswer(Answer answer, int timeoutMs) {
    QTimer::singleShot(0, qApp, [answered = m_answered, cancelled = m_cancelled, text = m_text, title = m_title,
                                 answer = std::move(answer), timeoutMs] {
        poll(answered, cancelled, text, title, answer, timeoutMs);
    });
}

ModalAnswer::~ModalAnswer() { *m_cancelled = true; }

std::function<void(QWidget*)> pressButton(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    };
}

std::function<void(QWidget*)> clickChild(const QString& objectName) {
    return [objectName](QWidget* modal) {
        if (auto* b = modal->findChild<QAbstractButton*>(objectName)) {
            b->click();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
    };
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

} // namespace zelvo::test
