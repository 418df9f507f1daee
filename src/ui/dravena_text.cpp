// SPDX-License-Identifier: GPL-3.0-or-later
// The text commands of the main window: the text area's menu, Tab, and the copy of the selection.
#include "ui/contents_edit.h"
#include "ui/dravena.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace zelvo::ui {

void TDravena::UndoMnuClick() {
    // After the menu has closed, as the edit control would, in the text area shown then.
    QMetaObject::invokeMethod(
        this, [this] { Contents()->undoLastEdit(); }, Qt::QueuedConnection);
}

// The commands that edit or select all need the whole text: a big folder still being filled gets the
// rest at once.
void TDravena::CopyMnuClick() { Contents()->copySelection(); }
void TDravena::CutMnuClick() {
    Contents()->finishFill();
    Contents()->cut();
}
void TDravena::PasteMnuClick() {
    Contents()->finishFill();
    Contents()->paste();
}
void TDravena::DeleteMnuClick() {
    Contents()->finishFill();
    Contents()->textCursor().removeSelectedText();
}

void TDravena::SelectAllMnu2Click() {
    HiddenSelectAllClick();
    Contents()->copySelection();
}

void TDravena::HiddenSelectAllClick() {
    Contents()->finishFill();
    Contents()->selectAll();
}

bool TDravena::ContentsKeyPress(QKeyEvent& e) {
    const bool tab = e.key() == Qt::Key_Tab || e.key() == Qt::Key_Backtab;
    if (!tab || (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    // No tab stops: eight spaces wherever the caret is, over the selection if there is one.
    Contents()->textCursor().insertText(QString(8, QLatin1Char(' ')));
    Contents()->ensureCursorVisible();
    return true;
}

void TDravena::ContentsKeyUp(QKeyEvent& e) {
    if (e.modifiers() & Qt::ShiftModifier)
        Contents()->copySelection();
}

void TDravena::ContentsMouseUp(QMouseEvent&) { Contents()->copySelection(); }

} // namespace zelvo::ui
