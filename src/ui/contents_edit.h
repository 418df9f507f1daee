// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/line_pieces.h"
#include "ui/text_fill.h"

#include <QByteArray>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;

namespace zelvo::ui {

// The copies that the window's text areas handed out while the notebook has a password: cleared from the
// clipboard at a lock and at exit, whichever text area made them.
class SecretCopies {
public:
    void add(QMimeData* copy);
    // Empties the clipboard and the selection while they still hold one of these copies (the user copied
    // nothing else since).
    void clearClipboard();
    // At a lock: empties the clipboard and the selection wherever this program holds them, these copies or
    // others (a dialog's line edit puts what it selects in the selection), their text wiped first.
    void clearOwnClipboard();

private:
    bool isCopy(const QMimeData* held) const;
    // The clipboard deletes a copy once something else replaces it.
    QList<QPointer<QMimeData>> m_copies;
};

// The text area of the main window: plain text that wraps, a vertical scroll bar only, the Tab key as
// text, the selection visible without the focus, and the edit control's single level of undo (an undo
// reverses the last edit; an undo right after it reverses the undo).
class ContentsEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    ContentsEdit(SecretCopies& secretCopies, QWidget* parent);
    ~ContentsEdit() override;

    // Hooks of the window: a key press before the text area handles it (true = consumed), a key
    // release and a mouse button release after it has.
    std::function<bool(QKeyEvent&)> onKeyPress;
    std::function<void(QKeyEvent&)> onKeyUp;
    std::function<void(QMouseEvent&)> onMouseUp;
    // Whether what the text area copies is secret (the notebook has a password): such copies carry the
    // hint that tells clipboard managers not to keep them, and go to the SecretCopies given.
    std::function<bool()> copiesAreSecret;

    // The single-level undo.
    void undoLastEdit();
    // Copies the selection; an empty selection leaves the clipboard alone.
    void copySelection();
    // The MIME entry that marks a copy as secret for clipboard managers, and its value.
    static constexpr const char* kSecretHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char* kSecretHintValue = "secret";
    // Replaces the whole text by one that is no folder's (the notebook is loading, or has no folders)
    // without counting as an edit, and leaves nothing to undo.
    void showText(const QString& text);
    // Shows a folder's stored bytes in the same way. A big text shows its first slice at once and the rest
    // from the event loop (see TextFill), read-only until then.
    void showStored(const QByteArray& stored);
    // Whether part of the shown folder's text is still to come.
    bool isFilling() const { return m_fill.active(); }
    // Puts in the rest of the text at once, for a command that needs all of it (a key press, a middle
    // click and a drag coming in do this themselves, so that no typing, paste or drop is refused).
    void finishFill() { m_fill.finish(); }
    // Whether the text was changed since it was shown or stored: until then the folder's stored bytes
    // are still what it shows, and need not be converted back.
    bool isEdited() const { return m_edited; }
    // Counts the edits of the text area's life, so that a caller can tell whether the text changed since
    // it took it (a save in flight).
    quint64 editCount() const { return m_edits; }
    // The text shown is now stored as these bytes.
    void markStored(const QByteArray& stored);
    // Whether the text area shows exactly these stored bytes, unedited: the very buffer it was shown from
    // or stored into (that buffer is shared with the folder, so it cannot change while held here).
    bool showsStored(const QByteArray& stored) const;
    // Whether it shows all of some folder's stored bytes, unedited (a text still being filled is not all there).
    bool showsAFolder() const { return m_shows && !m_edited && !m_fill.active(); }
    // The text area is hidden while another one is shown: nothing is left to undo when it comes back.
    void putAway();
    // It is shown again: the caret at the start and the text scrolled to its top, as for a text shown anew.
    void comeBack();
    // The text as the folder stores it (before the conversion of its line breaks), and offsets in it:
    // a very long line is held in pieces, whose breaks are no part of the text.
    QString rawText() const { return LinePieces::rawText(*document()); }
    int textOffset(int position) const { return LinePieces::textOffset(*document(), position); }
    // Selects the text from one offset to another, the caret at the second.
    void selectOffsets(int anchor, int position);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    // A double and a triple click select a whole word and a whole line also where they are in pieces.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    // Every copy, cut, drag and X selection of the text area is made here.
    QMimeData* createMimeDataFromSelection() const override;
    // Every paste and drop: a long line goes in as pieces.
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Puts a document in the text area with nothing to undo.
    void swapIn(std::unique_ptr<QTextDocument> document, std::optional<QByteArray> shows);
    void clearUndo();
    std::unique_ptr<QTextDocument> newDocument() const;

    bool m_undoneLast = false;
    bool m_inUndo = false;
    bool m_edited = false;
    quint64 m_edits = 0;
    std::unique_ptr<QTextDocument> m_document;
    std::optional<QByteArray> m_shows; // the stored bytes the document shows, when it is a folder's
    LinePieces m_pieces;               // after m_document: it stops watching the document first
    TextFill m_fill{*this, m_pieces};
    SecretCopies& m_secretCopies;
};

} // namespace zelvo::ui
