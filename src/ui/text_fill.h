// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBasicTimer>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTextDocument>

class QPlainTextEdit;

namespace zelvo::ui {

class LinePieces;

// Puts a folder's text into the text area's document. Building the blocks of a big text takes long (a
// second for 10 MiB), so a text of more than one slice is put in its first slice at once, enough for
// the first screenful, and the rest in slices from the event loop, a few milliseconds each, so that the
// window shows and answers meanwhile. Until the fill ends the text area is read-only, so no edit can
// land in a text that is not all there; the folder's stored bytes are what it shows, and nothing is
// recorded for undo. Each slice ends at a line end, so its text converts on its own, and the text is
// never held whole in a second copy.
class TextFill : public QObject {
    Q_OBJECT
public:
    // Texts up to this many stored bytes are put in at once.
    static constexpr qsizetype kSliceBytes = qsizetype(256) << 10;

    // The text goes in through `pieces`, which holds a very long line in pieces.
    TextFill(QPlainTextEdit& edit, LinePieces& pieces) : m_edit(edit), m_pieces(pieces) {}

    // Fills the text area's document, empty and just shown, with the display text of `stored`.
    void start(const QByteArray& stored);
    // Whether part of the text is still to come.
    bool active() const { return m_document != nullptr; }
    // Whether a slice is being put in now (that is no edit).
    bool inserting() const { return m_inserting; }
    // Puts in the rest at once: a command needs all of the text.
    void finish();
    // Stops filling; the document keeps what it has (it is being replaced).
    void abandon();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    // Puts in the text up to the last line end within `bytes` more (a longer line whole), or all of it.
    void putSlice(qsizetype bytes);
    // The whole text is in: the text area takes edits again.
    void end();

    QPlainTextEdit& m_edit;
    LinePieces& m_pieces;
    QPointer<QTextDocument> m_document; // while filling
    QByteArray m_stored;
    qsizetype m_done = 0;
    bool m_inserting = false;
    QBasicTimer m_timer;
};

} // namespace zelvo::ui
