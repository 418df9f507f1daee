// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMetaObject>
#include <QString>
#include <QTextBlock>
#include <cstdint>

class QKeyEvent;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;

namespace zelvo::ui {

// Very long lines are held in the text area's document as several blocks, "pieces" of a few thousand
// characters: Qt lays a whole block out again after every edit in it (a keystroke in a 10 MiB line
// cost seconds), while a piece costs a millisecond. A piece that continues the line before it, rather
// than starting a line, has a mark in the format of the break before it, which undo and redo restore
// with the text.
// The break before such a piece is no character of the text: the text, its copies and its offsets are
// those of the lines without these breaks, and the caret keys step over them.
//
// LinePieces keeps one document at a time in that form: it fills it, and after every edit (but an
// undo or a redo, which bring back a state it made) it gives every inserted line break its own mark,
// removes a break left beside an empty piece, and splits a block that grew too long, all within the
// edit's own step of undo.
class LinePieces {
public:
    // A line longer than kLongestBlock characters is split into pieces of about kPieceLength.
    static constexpr int kPieceLength = 4096;
    static constexpr int kLongestBlock = 2 * kPieceLength;

    LinePieces() = default;
    LinePieces(const LinePieces&) = delete;
    LinePieces& operator=(const LinePieces&) = delete;
    ~LinePieces();

    // Follows the edits of this document from now on (none: of no document).
    void watch(QTextDocument* document);
    // While paused, edits are left as they are (an undo or a redo restores what was made before).
    void setPaused(bool paused) { m_paused = paused; }
    // Replaces the document's text by this one (lines separated by "\n"), its long lines in pieces.
    void fill(QTextDocument& document, const QString& text);
    // Inserts text at the cursor (over its selection) as one edit, its long lines in pieces.
    void insertText(QTextCursor& cursor, const QString& text);

    // The caret keys, Backspace and Delete where the caret stands at a break between pieces, and the
    // word moves and deletions across them, so that they do what they do in the line without breaks.
    // True when the key was handled; otherwise the text area handles it (the caret may have been
    // moved across a break first, which changes no offset in the text).
    static bool handleKey(QPlainTextEdit& edit, const QKeyEvent& key);
    // After a double click (words) or a triple click (not words: a line), the selection Qt made stops at
    // the ends of a piece: it is widened to the word or the line as the line without breaks has them.
    static void widenSelection(QPlainTextEdit& edit, bool words);

    // Whether a text (lines separated by "\n") has a line that is held in pieces.
    static bool hasLongLine(QStringView text);
    // Whether the block continues the line of the block before it.
    static bool continuesLine(const QTextBlock& block);
    // Whether the document may hold pieces; if not, its blocks are its lines.
    static bool hasPieces(const QTextDocument& document);
    // The document's text as toRawText() gives it, without the breaks between pieces.
    static QString rawText(const QTextDocument& document);
    // The selected text as a copy of it gives it (line breaks as "\n", no-break spaces as spaces).
    static QString selectedText(const QTextCursor& cursor);
    // Whether the selection holds a break between pieces.
    static bool selectionHasBreak(const QTextCursor& cursor);
    // Offsets in the text without breaks, and the document's positions.
    static int textOffset(const QTextDocument& document, int position);
    static int documentPosition(const QTextDocument& document, int offset);
    // Where the word moves of the line without breaks go from the position.
    static int nextWordPosition(const QTextDocument& document, int position);
    static int previousWordPosition(const QTextDocument& document, int position);

private:
    void edited(int from, int added);
    std::int64_t newMark() { return ++m_lastMark; }

    QTextDocument* m_document = nullptr;
    QMetaObject::Connection m_watching;
    bool m_paused = false;
    bool m_editing = false;
    // Each break gets a mark of its own: a line break typed in an empty piece gets the format of the
    // piece's break, and the copy of a mark is how it is told from a break between pieces.
    std::int64_t m_lastMark = 0;
};

} // namespace zelvo::ui
