// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text_fill.h"

#include "core/text_encoding.h"
#include "ui/line_pieces.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace zelvo::ui {

namespace {

// Each turn of the event loop puts in slices of this size until it has taken about this long: the
// window repaints and takes keys between turns.
constexpr qsizetype kStepBytes = qsizetype(64) << 10;
constexpr qint64 kTurnMs = 12;

// The end of the slice from `from`: after the last line end within `bytes` (after the next one when
// a line is longer), or the text's end. A slice ending after an LF converts on its own: no CR LF and no
// UTF-8 sequence is cut.
qsizetype sliceEnd(const QByteArray& stored, qsizetype from, qsizetype bytes) {
    if (stored.size() - from <= bytes)
        return stored.size();
    qsizetype lf = stored.lastIndexOf('\n', from + bytes - 1);
    if (lf < from)
        lf = stored.indexOf('\n', from + bytes);
    return lf < 0 ? stored.size() : lf + 1;
}

} // namespace

void TextFill::start(const QByteArray& stored) {
    abandon();
    m_document = m_edit.document();
    m_stored = stored;
    m_done = 0;
    m_document->setUndoRedoEnabled(false);
    putSlice(kSliceBytes);
    if (m_done == m_stored.size()) {
        end();
        return;
    }
    m_edit.setReadOnly(true);
    m_timer.start(0, this);
}

void TextFill::finish() {
    while (active() && m_done < m_stored.size())
        putSlice(kSliceBytes);
    if (active())
        end();
}

void TextFill::abandon() {
    if (active())
        end();
}

void TextFill::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_timer.timerId())
        return QObject::timerEvent(e);
    if (!m_document) { // gone with its text area
        m_timer.stop();
        return;
    }
    QElapsedTimer turn;
    turn.start();
    do
        putSlice(kStepBytes);
    while (m_done < m_stored.size() && turn.elapsed() < kTurnMs);
    if (m_done == m_stored.size())
        end();
}

void TextFill::putSlice(qsizetype bytes) {
    const qsizetype to = sliceEnd(m_stored, m_done, bytes);
    // A caret at the end would move along with the text put there: it stays where the user put it.
    const QTextCursor caret = m_edit.textCursor();
    const int anchor = caret.anchor();
    const int position = caret.position();
    QTextCursor end(m_document);
    end.movePosition(QTextCursor::End);
    const QSignalBlocker quiet(&m_edit); // no textChanged: showing a folder is not an edit
    m_inserting = true;
    m_pieces.insertText(end, core::StoredToDisplay(QByteArrayView(m_stored).sliced(m_done, to - m_done)));
    m_inserting = false;
    m_done = to;
    if (m_edit.textCursor().anchor() != anchor || m_edit.textCursor().position() != position) {
        QTextCursor back = m_edit.textCursor();
        back.setPosition(anchor);
        back.setPosition(position, QTextCursor::KeepAnchor);
        m_edit.setTextCursor(back);
    }
}

void TextFill::end() {
    if (m_timer.isActive()) { // the text area was made read-only for the slices to come
        m_timer.stop();
        m_edit.setReadOnly(false);
    }
    m_document->setUndoRedoEnabled(true);
    m_document->setModified(false);
    m_document = nullptr;
    m_stored.clear();
    m_done = 0;
}

} // namespace zelvo::ui
