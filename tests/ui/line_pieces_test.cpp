// SPDX-License-Identifier: GPL-3.0-or-later
// Very long lines in the text area: held in pieces, while the text, the keys, undo, copies and pastes
// are those of the line without the breaks between pieces. Every edit is checked against a text area
// that holds the same line in one block, and against the edit done on a plain string.
#include "ui/contents_edit.h"
#include "ui/line_pieces.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <functional>

using zelvo::ui::ContentsEdit;
using zelvo::ui::LinePieces;

namespace {

// The text area's size and font in the window.
void likeTheWindow(QPlainTextEdit& edit) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(18);
    edit.setFont(font);
    edit.resize(525, 331);
}

QString repeatedTo(const QString& pattern, qsizetype size) {
    QString text = pattern.repeated(size / pattern.size() + 1);
    text.truncate(size);
    return text;
}

// Lines of three pieces: with words and spaces the breaks go after a space; in a run without spaces
// they fall between letters, between separators and between a separator and a letter.
QString spacedLine() { return repeatedTo(QStringLiteral("one two,  three (four) five-six "), 13000); }
QString runLine() { return repeatedTo(QStringLiteral("abc..de-fgh"), 13000); }

// The breaks between pieces, as offsets in the text.
QList<int> breakOffsets(const ContentsEdit& edit) {
    QList<int> offsets;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        if (LinePieces::continuesLine(block))
            offsets << edit.textOffset(block.position());
    }
    return offsets;
}

// What the pieces must always be: none empty beside a break, none longer than the longest block.
bool piecesAreSound(const ContentsEdit& edit) {
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 > LinePieces::kLongestBlock)
            return false;
        if (LinePieces::continuesLine(block) && (block.length() == 1 || block.previous().length() == 1))
            return false;
    }
    return true;
}

struct Caret {
    int anchor = 0;
    int position = 0;
    friend bool operator==(const Caret&, const Caret&) = default;
};

QString describe(const Caret& c) { return QStringLiteral("%1..%2").arg(c.anchor).arg(c.position); }

Caret caretOf(const ContentsEdit& edit) {
    const QTextCursor c = edit.textCursor();
    return {edit.textOffset(c.anchor()), edit.textOffset(c.position())};
}

Caret caretOf(const QPlainTextEdit& edit) { return {edit.textCursor().anchor(), edit.textCursor().position()}; }

void placeCaret(QPlainTextEdit& edit, int position) {
    QTextCursor c = edit.textCursor();
    c.setPosition(position);
    edit.setTextCursor(c);
}

// An edit on a plain string: the text and the caret after it, from the offset it is made at.
using Model = std::function<int(QString& text, int at)>;

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Model model; // none: the keys whose result the text area in one block alone tells
    bool selects = false;
};

const QList<KeyCase>& keyCases() {
    static const QList<KeyCase> cases{
        {"Left", Qt::Key_Left, Qt::NoModifier, [](QString&, int at) { return at - 1; }},
        {"Right", Qt::Key_Right, Qt::NoModifier, [](QString&, int at) { return at + 1; }},
        {"Shift+Left", Qt::Key_Left, Qt::ShiftModifier, [](QString&, int at) { return at - 1; }, true},
        {"Shift+Right", Qt::Key_Right, Qt::ShiftModifier, [](QString&, int at) { return at + 1; }, true},
        {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, nullptr},
        {"Ctrl+Right", Qt::Key_Right, Qt::ControlModifier, nullptr},
        {"Ctrl+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, nullptr, true},
        {"Ctrl+Shift+Right", Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier, nullptr, true},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier,
         [](QString& t, int at) {
             t.remove(at - 1, 1);
             return at - 1;
         }},
        {"Delete", Qt::Key_Delete, Qt::NoModifier,
         [](QString& t, int at) {
             t.remove(at, 1);
             return at;
         }},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier, nullptr},
        {"Ctrl+Delete", Qt::Key_Delete, Qt::ControlModifier, nullptr},
        {"Enter", Qt::Key_Return, Qt::NoModifier,
         [](QString& t, int at) {
             t.insert(at, u'\n');
             return at + 1;
         }},
        {"a letter", Qt::Key_X, Qt::NoModifier,
         [](QString& t, int at) {
             t.insert(at, u'x');
             return at + 1;
         }},
    };
    return cases;
}

// The characters laid out in the document since its layouts were cleared.
qsizetype laidOutCharacters(const QTextDocument& document) {
    qsizetype count = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.layout()->lineCount() > 0)
            count += block.length();
    }
    return count;
}

void clearLayouts(const QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.clearLayout();
}

} // namespace

class LinePiecesTest : public QObject {
    Q_OBJECT

    zelvo::ui::SecretCopies secretCopies;
    std::unique_ptr<ContentsEdit> contents;
    std::unique_ptr<QPlainTextEdit> oneBlock;

    void showBoth(const QString& text) {
        contents->showText(text);
        oneBlock->setPlainText(text);
    }

private Q_SLOTS:
    void init() {
        contents = std::make_unique<ContentsEdit>(secretCopies, nullptr);
        oneBlock = std::make_unique<QPlainTextEdit>();
        for (QPlainTextEdit* edit : {static_cast<QPlainTextEdit*>(contents.get()), oneBlock.get()}) {
            likeTheWindow(*edit);
            edit->show();
        }
        QVERIFY(QTest::qWaitForWindowExposed(contents.get()));
    }

    void cleanup() {
        contents.reset();
        oneBlock.reset();
    }

    void longLinesAreHeldInPiecesAndShortOnesAreNot() {
        const QString text = QStringLiteral("short\n") + runLine() + QStringLiteral("\n\n") + spacedLine() +
                             QStringLiteral("\nend") + QString(LinePieces::kLongestBlock - 3, u'y');
        contents->showText(text);
        QCOMPARE(contents->rawText(), QString(text).replace(u'\n', QChar::ParagraphSeparator));
        // Two breaks in each long line; a line just as long as the longest block stays whole.
        QCOMPARE(contents->document()->blockCount(), 4 + 2 + 2 + 1);
        const QList<int> breaks = breakOffsets(*contents);
        QCOMPARE(breaks.size(), 4);
        for (const int offset : breaks)
            QCOMPARE(contents->textOffset(LinePieces::documentPosition(*contents->document(), offset)), offset);
        // In words, a break follows a space; in the run, it falls where the piece's length ends.
        const int spacedStart = int(6 + runLine().size() + 2);
        for (const int offset : breaks.mid(2))
            QCOMPARE(text.at(offset - 1), u' ');
        QCOMPARE(breaks.mid(0, 2), (QList<int>{6 + LinePieces::kPieceLength, 6 + 2 * LinePieces::kPieceLength}));
        QVERIFY(breaks[2] > spacedStart);
        QVERIFY(piecesAreSound(*contents));

        contents->showText(QStringLiteral("no long line\nat all"));
        QVERIFY(!LinePieces::hasPieces(*contents->document()));
    }

    void aBreakNeverSplitsACharacter() {
        // A surrogate pair and a letter with a combining mark on the piece's length: the break moves
        // before them.
        QString text = repeatedTo(QStringLiteral("x"), 3 * LinePieces::kPieceLength);
        text.replace(LinePieces::kPieceLength - 1, 2, QStringLiteral(u"\U0001F600"));
        text.replace(2 * LinePieces::kPieceLength - 2, 2, QStringLiteral(u"e\u0301"));
        contents->showText(text);
        QCOMPARE(breakOffsets(*contents), (QList<int>{LinePieces::kPieceLength - 1, 2 * LinePieces::kPieceLength - 2}));
        QCOMPARE(contents->rawText(), text);
    }

    // Every key of the table at and around every break, in both places the caret can stand at a break
    // (the end of one piece, the start of the next).
    void keysAtBreaks_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("keyCase");
        for (const auto& [name, line] : {std::pair{"words", spacedLine()}, std::pair{"run", runLine()}}) {
            for (int i = 0; i < keyCases().size(); ++i)
                QTest::addRow("%s, %s", name, keyCases()[i].name) << line << i;
        }
    }

    void keysAtBreaks() {
        QFETCH(QString, line);
        QFETCH(int, keyCase);
        const KeyCase& k = keyCases()[keyCase];
        const QString text = QStringLiteral("before\n") + line + QStringLiteral("\nafter");
        contents->showText(text);
        const QList<int> breaks = breakOffsets(*contents);
        QCOMPARE(breaks.size(), 2);
        for (const int at : breaks) {
            const int piece = LinePieces::documentPosition(*contents->document(), at) + 1;
            for (const auto& [where, position] : {std::pair{"piece end", piece - 1}, std::pair{"piece start", piece},
                                                  std::pair{"before", piece - 2}, std::pair{"after", piece + 1}}) {
                showBoth(text);
                const int offset = contents->textOffset(position);
                const QString context = QStringLiteral("%1 of the break at %2").arg(QLatin1String(where)).arg(at);
                placeCaret(*contents, position);
                placeCaret(*oneBlock, offset);
                QTest::keyClick(contents.get(), k.key, k.modifiers);
                QTest::keyClick(oneBlock.get(), k.key, k.modifiers);

                const QString edited = contents->rawText();
                QVERIFY2(edited == oneBlock->document()->toRawText(), qPrintable(context));
                QVERIFY2(
                    caretOf(*contents) == caretOf(*oneBlock),
                    qPrintable(context + u' ' + describe(caretOf(*contents)) + u' ' + describe(caretOf(*oneBlock))));
                QVERIFY2(piecesAreSound(*contents), qPrintable(context));
                if (k.model) {
                    QString model = text;
                    const int caret = k.model(model, offset);
                    QVERIFY2(edited == model.replace(u'\n', QChar::ParagraphSeparator), qPrintable(context));
                    QVERIFY2(caretOf(*contents) == (Caret{k.selects ? offset : caret, caret}), qPrintable(context));
                }
                if (edited != QString(text).replace(u'\n', QChar::ParagraphSeparator)) {
                    // The single level of undo: back to the text and its pieces, and forward again.
                    const QList<int> before = breakOffsets(*contents);
                    contents->undoLastEdit();
                    QVERIFY2(contents->rawText() == QString(text).replace(u'\n', QChar::ParagraphSeparator),
                             qPrintable(context));
                    QVERIFY2(breakOffsets(*contents) == breaks, qPrintable(context));
                    contents->undoLastEdit();
                    QVERIFY2(contents->rawText() == edited, qPrintable(context));
                    QVERIFY2(breakOffsets(*contents) == before, qPrintable(context));
                }
            }
        }
    }

    // A selection from or to a break, over whole pieces, or from one long line into the next, replaced
    // by nothing, a letter or a line break.
    void selectionsOverBreaks_data() {
        QTest::addColumn<int>("from"); // which offset: a break by its number, or the text's start
        QTest::addColumn<int>("fromShift");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("toShift");
        // Breaks 0 and 1 are in the run, 2 and 3 in the line of words; -1 is the run's start, -2 the
        // text's start, 4 the text's end.
        QTest::newRow("a line's start to a piece's middle") << -1 << 0 << 0 << 10;
        QTest::newRow("a break to the next line") << 0 << 0 << 2 << -10;
        QTest::newRow("a whole piece") << 0 << 0 << 1 << 0;
        QTest::newRow("a piece's middle to the next line's piece") << 0 << -10 << 2 << 10;
        QTest::newRow("a break to a break") << 1 << 0 << 3 << 0;
        QTest::newRow("all") << -2 << 0 << 4 << 0;
    }

    void selectionsOverBreaks() {
        QFETCH(int, from);
        QFETCH(int, fromShift);
        QFETCH(int, to);
        QFETCH(int, toShift);
        const QString text = QStringLiteral("before\n") + runLine() + u'\n' + spacedLine() + QStringLiteral("\nafter");
        contents->showText(text);
        const QList<int> breaks = breakOffsets(*contents);
        QCOMPARE(breaks.size(), 4);
        const auto offset = [&](int which) {
            return which == -2 ? 0 : which == -1 ? 7 : which == 4 ? int(text.size()) : breaks[which];
        };
        const int start = offset(from) + fromShift;
        const int end = offset(to) + toShift;
        for (const QString& typed : {QString(), QStringLiteral("x"), QStringLiteral("\n")}) {
            contents->showText(text);
            contents->selectOffsets(start, end);
            if (typed.isEmpty())
                QTest::keyClick(contents.get(), Qt::Key_Delete);
            else if (typed == u'\n')
                QTest::keyClick(contents.get(), Qt::Key_Return);
            else
                QTest::keyClicks(contents.get(), typed);
            const QString model = QString(text).replace(start, end - start, typed);
            QCOMPARE(contents->rawText(), QString(model).replace(u'\n', QChar::ParagraphSeparator));
            QCOMPARE(caretOf(*contents).position, start + typed.size());
            QVERIFY(piecesAreSound(*contents));
            contents->undoLastEdit();
            QCOMPARE(contents->rawText(), QString(text).replace(u'\n', QChar::ParagraphSeparator));
            QCOMPARE(breakOffsets(*contents), breaks);
        }
    }

    void homeAndEndStayInTheLine() {
        const QString text = QStringLiteral("before\n") + runLine() + QStringLiteral("\nafter");
        contents->showText(text);
        const int lineStart = 7;
        const int lineEnd = lineStart + int(runLine().size());
        placeCaret(*contents, LinePieces::documentPosition(*contents->document(), lineStart + 3));
        QTest::keyClick(contents.get(), Qt::Key_Home);
        QCOMPARE(caretOf(*contents).position, lineStart);
        placeCaret(*contents, LinePieces::documentPosition(*contents->document(), lineEnd - 3));
        QTest::keyClick(contents.get(), Qt::Key_End);
        QCOMPARE(caretOf(*contents).position, lineEnd);
        // The first visual line of a piece starts at the break; End goes to the end of the visual line.
        placeCaret(*contents, LinePieces::documentPosition(*contents->document(), breakOffsets(*contents)[0]) + 2);
        QTest::keyClick(contents.get(), Qt::Key_Home);
        QCOMPARE(caretOf(*contents).position, breakOffsets(*contents)[0]);
        QTest::keyClick(contents.get(), Qt::Key_End);
        QVERIFY(caretOf(*contents).position > breakOffsets(*contents)[0]);
    }

    // A double click selects the word under it, a triple click the line, however many pieces they span.
    void clicksSelectWordsAndLinesOverBreaks() {
        const QString run = repeatedTo(QStringLiteral("x"), 13000);
        const QString text = QStringLiteral("before\n") + spacedLine() + QStringLiteral("\nword ") + run +
                             QStringLiteral(" after\nlast");
        contents->showText(text);
        const int runStart = int(7 + spacedLine().size() + 6);
        const int runEnd = runStart + int(run.size());
        const auto pointAt = [&](int offset) {
            placeCaret(*contents, LinePieces::documentPosition(*contents->document(), offset));
            contents->ensureCursorVisible();
            return contents->cursorRect().center();
        };
        const QList<int> breaks = breakOffsets(*contents);
        QCOMPARE(breaks.size(), 4);
        const QPoint inRun = pointAt(breaks[3] + 40);
        QTest::mouseDClick(contents->viewport(), Qt::LeftButton, {}, inRun);
        QCOMPARE(caretOf(*contents), (Caret{runStart, runEnd}));
        QCOMPARE(LinePieces::selectedText(contents->textCursor()), run);

        const QPoint inWords = pointAt(breaks[0] + 40);
        QTest::mouseDClick(contents->viewport(), Qt::LeftButton, {}, inWords);
        QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, inWords);
        QCOMPARE(caretOf(*contents), (Caret{7, int(7 + spacedLine().size() + 1)}));
        QCOMPARE(LinePieces::selectedText(contents->textCursor()), spacedLine() + u'\n');
    }

    void copiesAndSelectAllGiveTheText() {
        const QString text = QStringLiteral("before\n") + spacedLine() + QString(u'\u00a0') + runLine();
        contents->showText(text);
        const QList<int> breaks = breakOffsets(*contents);
        QVERIFY(breaks.size() >= 5);
        contents->selectOffsets(breaks[0] - 5, breaks[4] + 5);
        contents->copySelection();
        QCOMPARE(QApplication::clipboard()->text(),
                 text.mid(breaks[0] - 5, breaks[4] - breaks[0] + 10).replace(u'\u00a0', u' '));
        contents->selectAll();
        contents->copySelection();
        QCOMPARE(QApplication::clipboard()->text(), QString(text).replace(u'\u00a0', u' '));
        // Cut takes the same text and joins the pieces around it.
        contents->selectOffsets(breaks[1] - 2, breaks[1] + 2);
        contents->cut();
        QCOMPARE(QApplication::clipboard()->text(), text.mid(breaks[1] - 2, 4));
        QCOMPARE(contents->rawText(), QString(text).remove(breaks[1] - 2, 4).replace(u'\n', QChar::ParagraphSeparator));
        QVERIFY(piecesAreSound(*contents));
    }

    void pastesAtBreaks_data() {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("inserted");
        const QString longLine = repeatedTo(QStringLiteral("pasted words "), 30000);
        QTest::newRow("lines") << QStringLiteral("x\ny\n") << QStringLiteral("x\ny\n");
        QTest::newRow("CR LF") << QStringLiteral("x\r\ny\rz") << QStringLiteral("x\ny\nz");
        QTest::newRow("a piece grows too long") << QString(5000, u'q') << QString(5000, u'q');
        QTest::newRow("a long line") << longLine << longLine;
        QTest::newRow("long lines") << longLine + u'\n' + longLine << longLine + u'\n' + longLine;
    }

    void pastesAtBreaks() {
        QFETCH(QString, pasted);
        QFETCH(QString, inserted);
        const QString text = QStringLiteral("before\n") + runLine();
        contents->showText(text);
        const int at = breakOffsets(*contents)[1];
        for (const int position : {-1, 0, 100}) {
            contents->showText(text);
            placeCaret(*contents, LinePieces::documentPosition(*contents->document(), at) + (position < 0 ? 0 : 1) +
                                      (position > 0 ? position : 0));
            const int offset = caretOf(*contents).position;
            QApplication::clipboard()->setText(pasted);
            contents->paste();
            const QString model = QString(text).insert(offset, inserted);
            QCOMPARE(contents->rawText(), QString(model).replace(u'\n', QChar::ParagraphSeparator));
            QCOMPARE(caretOf(*contents).position, offset + inserted.size());
            QVERIFY(piecesAreSound(*contents));
            contents->undoLastEdit();
            QCOMPARE(contents->rawText(), QString(text).replace(u'\n', QChar::ParagraphSeparator));
        }
    }

    // The cost of a keystroke is what Qt lays out for it: one piece and what is on the screen, however
    // long the line.
    void aKeystrokeLaysOutAPieceNotTheLine_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("with spaces") << QStringLiteral("word abc ");
        QTest::newRow("without") << QStringLiteral("x");
    }

    void aKeystrokeLaysOutAPieceNotTheLine() {
        QFETCH(QString, pattern);
        const QString line = repeatedTo(pattern, 10 << 20);
        contents->showStored(line.toUtf8()); // as the window shows a folder
        QVERIFY(!contents->isFilling());
        QTest::qWait(0);
        clearLayouts(*contents->document());
        QTest::keyClick(contents.get(), Qt::Key_Q);
        contents->repaint();
        QVERIFY(laidOutCharacters(*contents->document()) <= 4 * LinePieces::kLongestBlock);
        QVERIFY(laidOutCharacters(*contents->document()) > 0);
        QCOMPARE(contents->rawText(), u'q' + line);

        // The measure itself: a text area holding a long line in one block lays all of it out.
        const QString shorter = line.left(64 << 10);
        oneBlock->setPlainText(shorter);
        QTest::qWait(0);
        clearLayouts(*oneBlock->document());
        QTest::keyClick(oneBlock.get(), Qt::Key_Q);
        oneBlock->repaint();
        QVERIFY(laidOutCharacters(*oneBlock->document()) > shorter.size());
    }
};

QTEST_MAIN(LinePiecesTest)
#include "line_pieces_test.moc"
