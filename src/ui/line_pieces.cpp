// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/line_pieces.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>
#include <cstring>
#include <utility>
#include <vector>

namespace zelvo::ui {

namespace {

// The character format property of a break before a piece: the break's number, never 0. It is the
// format of the break's own character, so that an edit keeps it exactly when it keeps the break (the
// format of a block that loses its break to an edit is the first block's or the last one's, by where
// the removal starts), and the line breaks typed next to it get the format of a letter.
constexpr int kBreakMark = QTextFormat::UserProperty + 0x5a1;
// The document property set once the document holds (or held) a piece.
constexpr const char* kHasPieces = "zelvoLinePieces";
// A break goes after a space or tab found this close before the piece's length, so that it looks like
// a wrap at a word; in a run without one, between two characters as the text shows them.
constexpr qsizetype kSpaceLookBack = 256;
constexpr qsizetype kGraphemeWindow = 16;

// The format of the character before the block: the break that starts it (QTextBlock::charFormat).
std::int64_t markOf(const QTextBlock& block) {
    return block.previous().isValid() ? block.charFormat().property(kBreakMark).toLongLong() : 0;
}

QTextCharFormat withMark(QTextCharFormat format, std::int64_t mark) {
    if (mark != 0)
        format.setProperty(kBreakMark, qlonglong(mark));
    else
        format.clearProperty(kBreakMark);
    return format;
}

void setMark(QTextCursor& cursor, const QTextBlock& block, std::int64_t mark) {
    cursor.setPosition(block.position() - 1);
    cursor.setPosition(block.position(), QTextCursor::KeepAnchor);
    cursor.setCharFormat(withMark(block.charFormat(), mark));
    cursor.clearSelection();
}

bool isEmpty(const QTextBlock& block) { return block.length() <= 1; }

// Every character that QTextCursor::insertText takes as a line break becomes "\n" (CR LF one "\n"), so
// that each "\n" of the text is one break in the document.
void unifyBreaks(QString& text) {
    if (text.contains(u'\r'))
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == QChar::ParagraphSeparator || u == 0xfdd0 || u == 0xfdd1)
            c = u'\n';
    }
}

} // namespace

bool LinePieces::hasLongLine(QStringView text) {
    qsizetype start = 0;
    for (;;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        if (end - start > LinePieces::kLongestBlock)
            return true;
        if (end == text.size())
            return false;
        start = end + 1;
    }
}

namespace {

qsizetype breakNear(QStringView text, qsizetype at) {
    for (qsizetype i = at; i > at - kSpaceLookBack; --i) {
        if (text[i - 1] == u' ' || text[i - 1] == u'\t')
            return i;
    }
    const qsizetype from = at - kGraphemeWindow;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text.data() + from, 2 * kGraphemeWindow);
    graphemes.setPosition(int(kGraphemeWindow));
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    return graphemes.position() > 0 ? from + graphemes.position() : at;
}

// The offsets in text (lines separated by "\n") before which a break between pieces goes.
std::vector<qsizetype> pieceStarts(QStringView text) {
    std::vector<qsizetype> starts;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        for (qsizetype piece = start; end - piece > LinePieces::kLongestBlock;) {
            piece = breakNear(text, piece + LinePieces::kPieceLength);
            starts.push_back(piece);
        }
        if (end == text.size())
            return starts;
        start = end + 1;
    }
}

QString withBreaks(QStringView text, const std::vector<qsizetype>& starts) {
    QString made;
    made.reserve(text.size() + qsizetype(starts.size()));
    qsizetype from = 0;
    for (const qsizetype start : starts) {
        made.append(text.mid(from, start - from));
        made.append(u'\n');
        from = start;
    }
    made.append(text.mid(from));
    return made;
}

// A text as it goes into the document: its line ends made "\n", a break before every piece, and where
// those breaks go (offsets in the text before they were put in).
struct Pieced {
    QString text;
    std::vector<qsizetype> starts;
};
Pieced inPieces(QString text) {
    unifyBreaks(text);
    std::vector<qsizetype> starts = pieceStarts(text);
    return {withBreaks(text, starts), std::move(starts)};
}

// The raw text of the document from position `from` on, without the breaks before pieces.
QString withoutBreaks(const QTextDocument& document, QString raw, int from) {
    char16_t* const data = reinterpret_cast<char16_t*>(raw.data());
    qsizetype out = 0;
    qsizetype in = 0;
    const auto keepUpTo = [&](qsizetype end) {
        if (out != in)
            std::memmove(data + out, data + in, std::size_t(end - in) * sizeof(char16_t));
        out += end - in;
    };
    for (QTextBlock block = document.findBlock(from).next(); block.isValid(); block = block.next()) {
        const qsizetype at = block.position() - 1 - from;
        if (at >= raw.size())
            break;
        if (!LinePieces::continuesLine(block))
            continue;
        keepUpTo(at);
        in = at + 1;
    }
    keepUpTo(raw.size());
    raw.truncate(out);
    return raw;
}

enum class CharKind { Space, Separator, Word };

// The classes of Qt's word moves: they stop at white space and at these separators.
CharKind kindOf(QChar c) {
    if (c.isSpace())
        return CharKind::Space;
    switch (c.unicode()) {
    case '.':
    case ',':
    case '?':
    case '!':
    case '@':
    case '#':
    case '$':
    case ':':
    case ';':
    case '-':
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '=':
    case '/':
    case '+':
    case '%':
    case '&':
    case '^':
    case '*':
    case '\'':
    case '"':
    case '`':
    case '~':
    case '|':
    case '\\':
        return CharKind::Separator;
    default:
        return CharKind::Word;
    }
}

bool atPieceEnd(const QTextCursor& cursor) {
    return cursor.atBlockEnd() && LinePieces::continuesLine(cursor.block().next());
}

bool atPieceStart(const QTextCursor& cursor) {
    return cursor.atBlockStart() && LinePieces::continuesLine(cursor.block());
}

} // namespace

LinePieces::~LinePieces() { watch(nullptr); }

void LinePieces::watch(QTextDocument* document) {
    QObject::disconnect(m_watching);
    m_document = document;
    if (document)
        m_watching = QObject::connect(document, &QTextDocument::contentsChange, document,
                                      [this](int from, int, int added) { edited(from, added); });
}

bool LinePieces::continuesLine(const QTextBlock& block) { return block.isValid() && markOf(block) != 0; }

bool LinePieces::hasPieces(const QTextDocument& document) { return document.property(kHasPieces).toBool(); }

void LinePieces::fill(QTextDocument& document, const QString& text) {
    if (!hasLongLine(text)) {
        document.setPlainText(text);
        return;
    }
    const auto [made, starts] = inPieces(text);
    document.setPlainText(made);
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (std::size_t i = 0; i < starts.size(); ++i)
        setMark(cursor, document.findBlock(int(starts[i] + qsizetype(i) + 1)), newMark());
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
    document.setProperty(kHasPieces, !starts.empty());
}

void LinePieces::insertText(QTextCursor& cursor, const QString& text) {
    if (!hasLongLine(text)) {
        cursor.insertText(text);
        return;
    }
    const auto [made, starts] = inPieces(text);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int at = cursor.position();
    // In an empty piece the cursor's format is its break's: the text's own line breaks must not get it.
    cursor.insertText(made, withMark(cursor.charFormat(), 0));
    QTextCursor marking(cursor.document());
    for (std::size_t i = 0; i < starts.size(); ++i)
        setMark(marking, cursor.document()->findBlock(at + int(starts[i] + qsizetype(i)) + 1), newMark());
    if (!starts.empty())
        cursor.document()->setProperty(kHasPieces, true);
    cursor.endEditBlock();
}

void LinePieces::edited(int from, int added) {
    if (m_paused || m_editing || !m_document)
        return;
    QTextDocument& document = *m_document;
    const int lastPosition = document.characterCount() - 1;
    QTextBlock first = document.findBlock(qMin(from, lastPosition));
    if (first.previous().isValid())
        first = first.previous();
    QTextBlock last = document.findBlock(qMin(from + added, lastPosition));
    if (last.next().isValid())
        last = last.next();
    const int firstNumber = first.blockNumber();
    int lastNumber = last.blockNumber();

    // A break with the mark of the one before it got the format of an empty piece's: a line break typed
    // there.
    const auto copied = [](const QTextBlock& block) {
        const std::int64_t mark = markOf(block);
        return mark != 0 && mark == markOf(block.previous());
    };
    const auto besideEmpty = [](const QTextBlock& block) {
        return continuesLine(block) && (isEmpty(block) || isEmpty(block.previous()));
    };
    // Without pieces only a block grown too long has anything to do (a change of format reports the
    // whole document: no mark to look up for each of its lines).
    const bool pieces = hasPieces(document);
    bool work = false;
    const int lastStart = last.position();
    for (QTextBlock block = first; block.isValid() && block.position() <= lastStart && !work; block = block.next())
        work = block.length() - 1 > kLongestBlock || (pieces && (copied(block) || besideEmpty(block)));
    if (!work)
        return;

    m_editing = true;
    QTextCursor cursor(&document);
    cursor.joinPreviousEditBlock();
    // From the last block to the first, so that the marks compared are still the ones the edit left.
    for (int n = lastNumber; n >= firstNumber; --n) {
        const QTextBlock block = document.findBlockByNumber(n);
        if (copied(block))
            setMark(cursor, block, 0);
    }
    for (int n = firstNumber; n <= lastNumber;) {
        const QTextBlock block = document.findBlockByNumber(n);
        if (n > 0 && besideEmpty(block)) {
            cursor.setPosition(block.position() - 1);
            cursor.deleteChar(); // the block joins the one before: look at that one again
            --lastNumber;
            n = qMax(firstNumber, n - 1);
            continue;
        }
        ++n;
    }
    for (int n = firstNumber; n <= lastNumber; ++n) {
        const QTextBlock block = document.findBlockByNumber(n);
        if (block.length() - 1 <= kLongestBlock)
            continue;
        const std::vector<qsizetype> starts = pieceStarts(block.text());
        const int position = block.position();
        for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
            cursor.setPosition(position + int(*start));
            cursor.insertBlock(cursor.blockFormat(), withMark(cursor.charFormat(), newMark()));
        }
        n += int(starts.size());
        lastNumber += int(starts.size());
        document.setProperty(kHasPieces, true);
    }
    cursor.endEditBlock();
    m_editing = false;
}

QString LinePieces::rawText(const QTextDocument& document) {
    QString raw = document.toRawText();
    return hasPieces(document) ? withoutBreaks(document, std::move(raw), 0) : raw;
}

QString LinePieces::selectedText(const QTextCursor& cursor) {
    QString text = cursor.selectedText();
    if (hasPieces(*cursor.document()))
        text = withoutBreaks(*cursor.document(), std::move(text), cursor.selectionStart());
    // What QTextDocument::toPlainText makes of the characters it does not keep.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xfdd0 || u == 0xfdd1)
            c = u'\n';
        else if (u == QChar::Nbsp)
            c = u' ';
    }
    return text;
}

bool LinePieces::selectionHasBreak(const QTextCursor& cursor) {
    const QTextDocument& document = *cursor.document();
    if (!hasPieces(document) || !cursor.hasSelection())
        return false;
    for (QTextBlock block = document.findBlock(cursor.selectionStart()).next();
         block.isValid() && block.position() <= cursor.selectionEnd(); block = block.next()) {
        if (continuesLine(block))
            return true;
    }
    return false;
}

int LinePieces::textOffset(const QTextDocument& document, int position) {
    if (!hasPieces(document))
        return position;
    int breaks = 0;
    for (QTextBlock block = document.begin().next(); block.isValid() && block.position() <= position;
         block = block.next())
        breaks += continuesLine(block) ? 1 : 0;
    return position - breaks;
}

int LinePieces::documentPosition(const QTextDocument& document, int offset) {
    if (!hasPieces(document))
        return offset;
    int breaks = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        breaks += continuesLine(block) ? 1 : 0;
        if (offset + breaks <= block.position() + block.length() - 1)
            return offset + breaks;
    }
    return document.characterCount() - 1;
}

// Qt's word move goes over a run of word characters or of separators, then over white space, and
// stops at the end of a block. At the end of a piece it goes on into the next one where the line
// without the break would have gone on.
int LinePieces::nextWordPosition(const QTextDocument& document, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position);
    if (atPieceEnd(cursor))
        cursor.setPosition(position + 1);
    for (;;) {
        cursor.movePosition(QTextCursor::NextWord);
        if (!atPieceEnd(cursor))
            return cursor.position();
        const CharKind before = kindOf(document.characterAt(cursor.position() - 1));
        const CharKind after = kindOf(document.characterAt(cursor.position() + 1));
        const bool goesOn = before == CharKind::Space  ? after == CharKind::Space
                            : before == CharKind::Word ? after != CharKind::Separator
                                                       : after != CharKind::Word;
        cursor.setPosition(cursor.position() + 1);
        if (!goesOn)
            return cursor.position();
    }
}

int LinePieces::previousWordPosition(const QTextDocument& document, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position);
    if (atPieceStart(cursor))
        cursor.setPosition(position - 1);
    for (;;) {
        cursor.movePosition(QTextCursor::PreviousWord);
        if (!atPieceStart(cursor))
            return cursor.position();
        const CharKind after = kindOf(document.characterAt(cursor.position()));
        const CharKind before = kindOf(document.characterAt(cursor.position() - 2));
        const bool goesOn = after == CharKind::Space       ? true
                            : after == CharKind::Separator ? before == CharKind::Separator
                                                           : before == CharKind::Word;
        if (!goesOn)
            return cursor.position();
        cursor.setPosition(cursor.position() - 1);
    }
}

void LinePieces::widenSelection(QPlainTextEdit& edit, bool words) {
    QTextDocument& document = *edit.document();
    QTextCursor cursor = edit.textCursor();
    if (!hasPieces(document) || !cursor.hasSelection())
        return;
    int start = cursor.selectionStart();
    int end = cursor.selectionEnd();
    QTextBlock block = document.findBlock(start);
    if (words) {
        // A word goes on over a break where letters stand on both sides of it.
        const auto wordOnBothSides = [&](int before, int after) {
            return kindOf(document.characterAt(before)) == CharKind::Word &&
                   kindOf(document.characterAt(after)) == CharKind::Word;
        };
        QTextCursor edge(&document);
        for (edge.setPosition(start); atPieceStart(edge) && wordOnBothSides(start - 2, start);
             start = edge.position()) {
            edge.setPosition(start - 1);
            edge.movePosition(QTextCursor::StartOfWord);
        }
        for (edge.setPosition(end); atPieceEnd(edge) && wordOnBothSides(end - 1, end + 1); end = edge.position()) {
            edge.setPosition(end + 1);
            edge.movePosition(QTextCursor::EndOfWord);
        }
    } else {
        // Qt's triple click selects a block and the break after it.
        const int blockEnd = block.position() + block.length();
        const bool wholeBlock =
            start == block.position() && (end == blockEnd || (end == blockEnd - 1 && !block.next().isValid()));
        if (!wholeBlock || !(continuesLine(block) || continuesLine(block.next())))
            return;
        while (continuesLine(block))
            block = block.previous();
        start = block.position();
        for (block = document.findBlock(end - 1); continuesLine(block.next());)
            block = block.next();
        end = qMin(block.position() + block.length(), document.characterCount() - 1);
    }
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

bool LinePieces::handleKey(QPlainTextEdit& edit, const QKeyEvent& key) {
    const QTextDocument& document = *edit.document();
    if (!hasPieces(document) || edit.isReadOnly())
        return false;
    QTextCursor cursor = edit.textCursor();
    const auto done = [&] {
        edit.setTextCursor(cursor);
        edit.ensureCursorVisible();
        return true;
    };
    const bool nextWord = key.matches(QKeySequence::MoveToNextWord) || key.matches(QKeySequence::SelectNextWord);
    const bool previousWord =
        key.matches(QKeySequence::MoveToPreviousWord) || key.matches(QKeySequence::SelectPreviousWord);
    if (nextWord || previousWord) {
        const int to = nextWord ? nextWordPosition(document, cursor.position())
                                : previousWordPosition(document, cursor.position());
        const bool select = key.matches(QKeySequence::SelectNextWord) || key.matches(QKeySequence::SelectPreviousWord);
        cursor.setPosition(to, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        return done();
    }
    const bool deleteNextWord = key.matches(QKeySequence::DeleteEndOfWord);
    if (deleteNextWord || key.matches(QKeySequence::DeleteStartOfWord)) {
        if (!cursor.hasSelection())
            cursor.setPosition(deleteNextWord ? nextWordPosition(document, cursor.position())
                                              : previousWordPosition(document, cursor.position()),
                               QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        return done();
    }
    const bool plainBackspace = key.key() == Qt::Key_Backspace &&
                                !(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool forward = key.matches(QKeySequence::MoveToNextChar) || key.matches(QKeySequence::SelectNextChar) ||
                         key.matches(QKeySequence::Delete);
    const bool backward = key.matches(QKeySequence::MoveToPreviousChar) ||
                          key.matches(QKeySequence::SelectPreviousChar) || plainBackspace;
    const QTextCursor::MoveMode keep = cursor.hasSelection() ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (forward && atPieceEnd(cursor))
        cursor.setPosition(cursor.position() + 1, keep);
    else if (backward && atPieceStart(cursor))
        cursor.setPosition(cursor.position() - 1, keep);
    else
        return false;
    edit.setTextCursor(cursor);
    return false;
}

} // namespace zelvo::ui
