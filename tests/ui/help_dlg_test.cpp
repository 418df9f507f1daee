// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialog_checks.h"
#include "fakes/modal.h"
#include "ui/help_dlg.h"

#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

using zelvo::ui::THelpDlg;

class HelpDlgTest : public QObject {
    Q_OBJECT

    // Shows the help window and waits until the caret has been placed.
    static void showActive(THelpDlg& dlg) {
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTRY_VERIFY(dlg.HelpMemo->hasFocus());
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void cleanup() { zelvo::test::closeLeftoverModals(); }

    void showsTheKeysCentred() {
        THelpDlg dlg(nullptr);
        QCOMPARE(dlg.windowTitle(), QString("Help for Zelvo for Windows"));
        const QTextDocument* doc = dlg.HelpMemo->document();
        QCOMPARE(doc->blockCount(), 30);
        const QStringList expected = {
            "Welcome to Zelvo for Windows",
            " ----------------------------------------------",
            "",
            "Look at the list af all commands shortcuts:",
            "",
            "Alt+BkSp - Undo (undo last text edit operation)",
            "Ctrl+Z - Undo (undo last text edit operation)",
            "Ctrl+C - Copy (copy selected text to clipboard)",
            "Ctrl+Ins - Copy (copy selected text to clipboard)",
            "Shift+Del - Cut (cut the selected text to clipboard)",
            "Ctrl+X - Cut (cut the selected text to clipboard)",
            "Shift+Ins - Paste (paste the text from clipboard to text area)",
            "Ctrl+V - Paste (paste the text from clipboard to text area)",
            "Del - Delete (delete selected text)",
            "Ctrl+A - Select All (select all the text)",
            "Ctrl+L - Show Little Zelvo (show little zelvo form)",
            "Ctrl+R - Show Zelvo (show Zelvo for Windows main form)",
            "Ctrl+F - Find Text (display \"Find Text\" dialog)",
            "F3 - Find Next (search again)",
            "Ctrl+S - Save (save all folders information in the data file)",
            "Ctrl+P - Password (set, change or remove current password)",
            "Ctrl+O - Open/Create (open an existing data file or create a new one)",
            "Alt+X - Exit (exit from Zelvo for Windows)",
            "Alt+A - Add folder (add a new folder)",
            "Alt+N - Rename folder (change the name of current folder)",
            "Alt+D - Delete folder (delete current folder and its contents)",
            "Alt+B - About (show about dialog)",
            "F6 - Next pane (folder list, text area, buttons)",
            "Shift+F6 - Previous pane (the other way round)",
            "F1 - Help (show this help information)",
        };
        QCOMPARE(expected[1].size(), 47);
        QCOMPARE(dlg.HelpMemo->toPlainText().split(u'\n'), expected);
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        QVERIFY(dlg.HelpMemo->isReadOnly());
        QCOMPARE(dlg.HelpMemo->palette().color(QPalette::Base), QApplication::palette().color(QPalette::ToolTipBase));
        QCOMPARE(dlg.HelpMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const qreal dpi = dlg.screen()->logicalDotsPerInch();
        QCOMPARE(dlg.size(), (QSizeF(552, 326) * dpi / 120).toSize());
    }

    // A dialog border of fixed size, and a font scaled with the window so that no line wraps in it.
    void isFixedWithEveryLineUnwrapped() {
        THelpDlg dlg(nullptr);
        const QSize designed = (QSizeF(552, 326) * dlg.screen()->logicalDotsPerInch() / 120).toSize();
        zelvo::test::verifyFixedAndCentred(dlg);
        QCOMPARE(dlg.minimumSize(), designed);
        QCOMPARE(dlg.maximumSize(), designed);
        QVERIFY(dlg.HelpMemo->font().pixelSize() <= qRound(17 * dlg.screen()->logicalDotsPerInch() / 120));

        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.size(), designed);
        const QTextDocument* doc = dlg.HelpMemo->document();
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            QVERIFY2(block.layout()->lineCount() == 1, qPrintable(block.text()));
        QCOMPARE(dlg.HelpMemo->horizontalScrollBar()->maximum(), 0);
    }

    void theCaretStartsAtTheEndWithNothingSelected() {
        THelpDlg dlg(nullptr);
        showActive(dlg);
        QTRY_COMPARE(dlg.HelpMemo->textCursor().position(), dlg.HelpMemo->document()->characterCount() - 1);
        QVERIFY(!dlg.HelpMemo->textCursor().hasSelection());
    }

    void typingChangesNothing() {
        THelpDlg dlg(nullptr);
        showActive(dlg);
        const QString before = dlg.HelpMemo->toPlainText();
        QTest::keyClicks(dlg.HelpMemo, "abc");
        for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Home, Qt::Key_Tab, Qt::Key_Space})
            QTest::keyClick(dlg.HelpMemo, key);
        QTest::keyClick(dlg.HelpMemo, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(dlg.HelpMemo, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(dlg.HelpMemo->toPlainText(), before);
        QVERIFY(dlg.isVisible());
    }

    void enterAndEscapeClose() {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            THelpDlg dlg(nullptr);
            zelvo::test::ModalAnswer closer(zelvo::test::Expected::dialog<THelpDlg>(), [key](QWidget* modal) {
                auto* help = qobject_cast<THelpDlg*>(modal);
                QVERIFY(help);
                QTest::keyClick(help->HelpMemo, key);
            });
            dlg.exec();
            QVERIFY(closer.answered());
            QVERIFY(!dlg.isVisible());
        }
    }
};

QTEST_MAIN(HelpDlgTest)
#include "help_dlg_test.moc"
