#include "fakes/modal.h"
#include "ui/help_dlg.h"

#include <QScreen>
#include <QTextBlock>
#include <QTextEdit>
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

    void showsTheTwentyEightLinesCentred() {
        THelpDlg dlg(nullptr);
        QCOMPARE(dlg.windowTitle(), QString("Help for Zelvo for Windows"));
        const QTextDocument* doc = dlg.HelpMemo->document();
        QCOMPARE(doc->blockCount(), 28);
        const QStringList lines = dlg.HelpMemo->toPlainText().split(u'\n');
        QCOMPARE(lines.size(), 28);
        QCOMPARE(lines[0], QString("Welcome to Zelvo for Windows"));
        QCOMPARE(lines[1], " " + QString(46, u'-'));
        QCOMPARE(lines[2], QString());
        QCOMPARE(lines[3], QString("Look at the list af all commands shortcuts:"));
        QCOMPARE(lines[17], QString("Ctrl+F - Find Text (display \"Find Text\" dialog)"));
        QCOMPARE(lines[21], QString("Ctrl+O - Open/Create (open an existing data file or create a new one)"));
        QCOMPARE(lines[27], QString("F1 - Help (show this help information)"));
        QCOMPARE(lines, THelpDlg::HelpLines());
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            QCOMPARE(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

        QVERIFY(dlg.HelpMemo->isReadOnly());
        QCOMPARE(dlg.HelpMemo->font().pixelSize(), 17);
        QCOMPARE(dlg.HelpMemo->palette().color(QPalette::Base), QApplication::palette().color(QPalette::ToolTipBase));
        QCOMPARE(dlg.HelpMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        const qreal dpi = dlg.screen()->logicalDotsPerInch();
        QCOMPARE(dlg.size(), (QSizeF(552, 326) * dpi / 120).toSize());
        QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(dlg.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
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
            zelvo::test::ModalAnswer closer([key](QWidget* modal) {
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
