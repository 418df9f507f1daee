// SPDX-License-Identifier: GPL-3.0-or-later
// A big folder in the main window: its first part shows at once and the rest comes from the event loop.
// Every command during that fill behaves as it does once the whole text is there.
#include "core/text_encoding.h"
#include "ui/find_dlg.h"
#include "window_fixture.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTextCursor>

using namespace zelvo;
using namespace zelvo::test;

namespace {

// A folder of 2 MiB of lines, whose last line holds a word found nowhere else, and a small folder.
core::Folders bigNotebook() {
    QByteArray big;
    for (int i = 0; i < 32000; ++i)
        big += "line " + QByteArray::number(i) + " of the big folder, with a few more words in it\r\n";
    big += "needle at the end\r\n";
    return {{"Big", big}, {"Small", "small\r\n"}};
}

} // namespace

class WindowFillTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    const core::Folders m_folders = bigNotebook();
    const QString m_whole = core::StoredToDisplay(m_folders[0].text);

    ui::ContentsEdit* edit() const { return f->contents(); }
    QString shown() const { return edit()->toPlainText(); }
    // Started over the big notebook, the big folder shown and still being filled.
    bool startedFilling() {
        f = WindowFixture::started(m_folders);
        return edit()->isFilling() && shown().size() < m_whole.size();
    }
    void waitForTheFill() const { QTRY_VERIFY_WITH_TIMEOUT(!edit()->isFilling(), 20000); }

private Q_SLOTS:
    void cleanup() {
        closeLeftoverModals();
        f.reset();
    }

    // The first part shows at once; the text area is read-only until the rest is in, nothing of the fill
    // counts as an edit or can be undone, and a caret put at the end of the part shown stays there.
    void theRestComesFromTheEventLoop() {
        QVERIFY(startedFilling());
        QVERIFY(edit()->isReadOnly());
        QVERIFY(m_whole.startsWith(shown()));
        QVERIFY(edit()->document()->blockCount() > 1000); // far more than a screenful of lines
        edit()->moveCursor(QTextCursor::End);
        const int caret = edit()->textCursor().position();
        waitForTheFill();
        QCOMPARE(shown(), m_whole);
        QCOMPARE(edit()->textCursor().position(), caret);
        QVERIFY(!edit()->isReadOnly());
        QVERIFY(!edit()->document()->isUndoAvailable());
        QVERIFY(!edit()->isEdited());
        QVERIFY(!f->w().Changed);
    }

    // A command that needs the whole text gets it at once, and acts on it as on a folder filled long ago.
    void commandsThatNeedTheWholeText_data() {
        QTest::addColumn<QString>("command");
        for (const char* command : {"typing", "Find", "Select All", "drop"})
            QTest::newRow(command) << QString::fromLatin1(command);
    }
    void commandsThatNeedTheWholeText() {
        QFETCH(QString, command);
        QVERIFY(startedFilling());
        if (command == "typing") {
            edit()->setFocus();
            f->type(QStringLiteral("typed "));
            QCOMPARE(shown(), QStringLiteral("typed ") + m_whole);
            QVERIFY(f->w().Changed);
            f->key(Qt::Key_Z, Qt::ControlModifier); // takes the typing back, and nothing of the fill
            QCOMPARE(shown(), m_whole);
        } else if (command == "Find") {
            f->w().FindBtnClick();
            f->w().FindForm->TextToFind->setText(QStringLiteral("needle"));
            f->w().FindNextText();
            const QTextCursor found = edit()->textCursor();
            QCOMPARE(found.selectedText(), QStringLiteral("needle"));
            QCOMPARE(found.selectionStart(), m_whole.indexOf(QLatin1String("needle")));
            QVERIFY(!f->w().Changed);
        } else if (command == "Select All") {
            f->action("SelectAllMnu2")->trigger();
            QCOMPARE(QApplication::clipboard()->text(), m_whole);
        } else {
            QMimeData data;
            data.setText(QStringLiteral("dropped "));
            const QPoint start = edit()->cursorRect(QTextCursor(edit()->document())).center();
            QDragEnterEvent enter(start, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit()->viewport(), &enter);
            QDropEvent drop(start, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(edit()->viewport(), &drop);
            QCOMPARE(shown(), QStringLiteral("dropped ") + m_whole);
        }
        QVERIFY(!edit()->isFilling());
        QVERIFY(!edit()->isReadOnly());
    }

    // Save, a switch of folders and the exit need none of the text: the folder is unedited, so its stored
    // bytes are what is saved and nothing is lost. A folder left before its fill ended is not kept half
    // filled: going back fills it again, to its end.
    void commandsThatNeedNoneOfIt_data() {
        QTest::addColumn<QString>("command");
        for (const char* command : {"Save", "Ctrl+Tab", "Exit"})
            QTest::newRow(command) << QString::fromLatin1(command);
    }
    void commandsThatNeedNoneOfIt() {
        QFETCH(QString, command);
        QVERIFY(startedFilling());
        const QByteArray before = f->readData();
        const char* buffer = f->w().store().text(0)->constData();
        if (command == "Save") {
            QVERIFY(f->w().SaveBtnClick());
            const auto saved = core::UnlockNotebook(f->readData(), {});
            QVERIFY(saved);
            QCOMPARE(saved->folders.front().text, m_folders[0].text);
            waitForTheFill();
            QCOMPARE(shown(), m_whole);
        } else if (command == "Ctrl+Tab") {
            f->key(Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(shown(), QStringLiteral("small\n"));
            QVERIFY(!edit()->isFilling());
            QVERIFY(!edit()->isReadOnly());
            QCOMPARE(f->w().contentsStack().keptCount(), 0);
            QCOMPARE(f->w().store().text(1)->constData(), buffer); // not converted back
            f->key(Qt::Key_Tab, Qt::ControlModifier);
            QVERIFY(edit()->isFilling());
            waitForTheFill();
            QCOMPARE(shown(), m_whole);
        } else {
            ModalAnswer none(Expected::any(), answerWithEscape()); // answers one that should not come
            QVERIFY(quit(f->w()).isEmpty());
            QVERIFY(noModalAppeared(none));
            QCOMPARE(f->readData(), before);
        }
        QVERIFY(!f->w().Changed);
        QVERIFY(!edit()->document()->isUndoAvailable());
    }
};

QTEST_MAIN(WindowFillTest)
#include "window_fill_test.moc"
