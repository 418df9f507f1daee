// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/accessibility.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QPushButton>

namespace zelvo::ui {

namespace {

class ListWithValue : public QAccessibleWidget {
public:
    explicit ListWithValue(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? list()->currentText() : QAccessibleWidget::text(t);
    }
    // The drop-down list, as Qt's own combo box has it.
    int childCount() const override { return list()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && list()->view() ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == list()->view() ? 0 : -1;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = list()->view() && list()->view()->isVisible();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action != showMenuAction())
            return QAccessibleWidget::doAction(action);
        if (list()->view() && list()->view()->isVisible())
            list()->hidePopup();
        else
            list()->showPopup();
    }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
};

class ButtonWithCommandKey : public QAccessibleWidget {
public:
    ButtonWithCommandKey(QPushButton* button, const QKeySequence& key)
        : QAccessibleWidget(button, QAccessible::Button), m_key(key) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
        case QAccessible::Name:
            return widget()->accessibleName().isEmpty() ? button()->text().remove(QLatin1Char('&'))
                                                        : widget()->accessibleName();
        case QAccessible::Accelerator:
            return key().toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        return action == pressAction() ? QStringList{key().toString(QKeySequence::NativeText)} : QStringList();
    }

private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
    QKeySequence key() const { return m_key; }
    const QKeySequence m_key;
};

// Puts `ours` in the place of the interface Qt made for the control: Qt makes one (and keeps it) as soon as
// a change of the control is announced, which happens while the control is being made.
void replaceInterface(QAccessibleInterface* ours) {
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(ours->object()))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QAccessible::registerAccessibleInterface(ours);
}

} // namespace

void reportValueApart(QComboBox* list) { replaceInterface(new ListWithValue(list)); }

void reportCommandKey(QPushButton* button, const QKeySequence& key) {
    replaceInterface(new ButtonWithCommandKey(button, key));
}

void showKeyBeside(QAction* item, const QKeySequence& key) {
    item->setShortcut(key);
    item->setShortcutContext(Qt::WidgetShortcut);
}

void setCaptionWithKey(QAction* item, const QString& caption) {
    const qsizetype tab = caption.indexOf(QLatin1Char('\t'));
    item->setText(caption.left(tab));
    if (tab >= 0)
        showKeyBeside(item, QKeySequence(caption.mid(tab + 1)));
}

} // namespace zelvo::ui
