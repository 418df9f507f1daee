#pragma once

#include <QPlainTextEdit>
#include <functional>

namespace zelvo::ui {

// The text area of the main window: plain text that wraps, a vertical scroll bar only, the Tab key as
// text, the selection visible without the focus, and the edit control's single level of undo (an undo
// reverses the last edit; an undo right after it reverses the undo).
class ContentsEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ContentsEdit(QWidget* parent = nullptr);

    // Hooks of the window: a key press before the text area handles it (true = consumed), a key
    // release and a mouse button release after it has.
    std::function<bool(QKeyEvent&)> onKeyPress;
    std::function<void(QKeyEvent&)> onKeyUp;
    std::function<void(QMouseEvent&)> onMouseUp;

    // The single-level undo.
    void undoLastEdit();
    // Copies the selection; an empty selection leaves the clipboard alone.
    void copySelection();
    // Replaces the whole text without counting as an edit, and leaves nothing to undo.
    void showText(const QString& text);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_undoneLast = false;
    bool m_inUndo = false;
};

} // namespace zelvo::ui
