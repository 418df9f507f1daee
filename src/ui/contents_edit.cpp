#include "ui/contents_edit.h"

#include <QKeyEvent>
#include <QSignalBlocker>

namespace zelvo::ui {

namespace {

bool isUndoKey(const QKeyEvent& e) {
    return e.matches(QKeySequence::Undo) ||
           (e.key() == Qt::Key_Backspace && (e.modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier);
}

} // namespace

ContentsEdit::ContentsEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Find leaves its match selected while its dialog is active: keep the selection visible.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_inUndo)
            m_undoneLast = false;
    });
}

void ContentsEdit::undoLastEdit() {
    m_inUndo = true;
    if (m_undoneLast && document()->isRedoAvailable()) {
        redo();
        m_undoneLast = false;
    } else if (document()->isUndoAvailable()) {
        undo();
        m_undoneLast = true;
    }
    m_inUndo = false;
}

void ContentsEdit::copySelection() {
    if (textCursor().hasSelection())
        copy();
}

void ContentsEdit::showText(const QString& text) {
    const QSignalBlocker block(this); // no textChanged: showing a folder is not an edit
    m_inUndo = true;
    setPlainText(text);
    m_inUndo = false;
    m_undoneLast = false;
}

bool ContentsEdit::event(QEvent* e) {
    // Ctrl+A belongs to the window's hidden Select All item, and undo is ours: do not let the text
    // control claim those keys before the shortcuts see them.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->matches(QKeySequence::SelectAll)) {
            e->ignore();
            return false;
        }
    }
    return QPlainTextEdit::event(e);
}

void ContentsEdit::keyPressEvent(QKeyEvent* e) {
    if (onKeyPress && onKeyPress(*e))
        return;
    if (isUndoKey(*e)) {
        undoLastEdit();
        return;
    }
    if (e->matches(QKeySequence::Redo))
        return; // the single level of undo has no separate redo
    QPlainTextEdit::keyPressEvent(e);
}

void ContentsEdit::keyReleaseEvent(QKeyEvent* e) {
    QPlainTextEdit::keyReleaseEvent(e);
    if (onKeyUp)
        onKeyUp(*e);
}

void ContentsEdit::mouseReleaseEvent(QMouseEvent* e) {
    QPlainTextEdit::mouseReleaseEvent(e);
    if (onMouseUp)
        onMouseUp(*e);
}

} // namespace zelvo::ui
