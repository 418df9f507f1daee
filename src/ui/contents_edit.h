#pragma once

#include "ui/recent_documents.h"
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

// The text area of the main window: plain text that wraps, a vertical scroll bar only, the Tab key as
// text, the selection visible without the focus, and the edit control's single level of undo (an undo
// reverses the last edit; an undo right after it reverses the undo).
class ContentsEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ContentsEdit(QWidget* parent = nullptr);
    ~ContentsEdit() override;

    // Hooks of the window: a key press before the text area handles it (true = consumed), a key
    // release and a mouse button release after it has.
    std::function<bool(QKeyEvent&)> onKeyPress;
    std::function<void(QKeyEvent&)> onKeyUp;
    std::function<void(QMouseEvent&)> onMouseUp;
    // Whether what the text area copies is secret (the notebook has a password): such copies carry the
    // hint that tells clipboard managers not to keep them, and are cleared by clearSecretClipboard().
    std::function<bool()> copiesAreSecret;

    // The single-level undo.
    void undoLastEdit();
    // Copies the selection; an empty selection leaves the clipboard alone.
    void copySelection();
    // Empties the clipboard and the selection while they still hold a secret copy of the text area's
    // (the user copied nothing else since): at a lock and at exit.
    void clearSecretClipboard();
    // The MIME entry that marks a copy as secret for clipboard managers, and its value.
    static constexpr const char* kSecretHintFormat = "x-kde-passwordManagerHint";
    static constexpr const char* kSecretHintValue = "secret";
    // Replaces the whole text by one that is no folder's (the notebook is loading, or has no folders)
    // without counting as an edit, and leaves nothing to undo; the kept documents are dropped.
    void showText(const QString& text);
    // Shows a folder's stored bytes (none: an empty page) in the same way. The documents of the folders
    // shown last are kept: showing the same bytes again swaps the document back in. A big text shows its
    // first slice at once and the rest from the event loop (see TextFill), read-only until then.
    void showStored(const std::optional<QByteArray>& stored);
    // Whether part of the shown folder's text is still to come.
    bool isFilling() const { return m_fill.active(); }
    // Puts in the rest of the text at once, for a command that needs all of it (a key press, a middle
    // click and a drag coming in do this themselves, so that no typing, paste or drop is refused).
    void finishFill() { m_fill.finish(); }
    // Whether the text was changed since it was shown or stored: until then the folder's stored bytes
    // are still what it shows, and need not be converted back.
    bool isEdited() const { return m_edited; }
    // The text shown is now stored as these bytes.
    void markStored(const QByteArray& stored);
    const RecentDocuments& recentDocuments() const { return m_recent; }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    // Every copy, cut, drag and X selection of the text area is made here.
    QMimeData* createMimeDataFromSelection() const override;

private:
    // Puts a document in the text area with nothing to undo; the one shown before is kept when it
    // still shows the bytes it was made from.
    void swapIn(std::unique_ptr<QTextDocument> document, std::optional<QByteArray> shows);
    std::unique_ptr<QTextDocument> newDocument() const;

    bool m_undoneLast = false;
    bool m_inUndo = false;
    bool m_edited = false;
    std::unique_ptr<QTextDocument> m_document;
    std::optional<QByteArray> m_shows; // the stored bytes the document shows, when it is a folder's
    RecentDocuments m_recent;
    TextFill m_fill{*this};
    // The secret copies handed out; the clipboard deletes one once something else replaces it.
    mutable QList<QPointer<QMimeData>> m_secretCopies;
};

} // namespace zelvo::ui
