// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_checks.h"
#include "ui/find_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using zelvo::ui::TFindDlg;

class FindDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controls_data() {
        zelvo::test::addControlColumns();
        QTest::newRow("Label1") << "Label1"
                                << "Fi&nd what:"
                                << "";
        QTest::newRow("TextToFind") << "TextToFind"
                                    << ""
                                    << "Type in this field the text you want to search for";
        QTest::newRow("AllFoldersChk")
            << "AllFoldersChk"
            << "Search in &all folders"
            << "Check this if you want to search in all existing folders but not only in current folder";
        QTest::newRow("WholeWordsChk") << "WholeWordsChk"
                                       << "&Whole words only"
                                       << "This option allows you to find whole words or parts of words";
        QTest::newRow("CaseSensetiveChk") << "CaseSensetiveChk"
                                          << "&Case sensetive"
                                          << "Specify here if you want case sensetive or noncase sensetive search";
        QTest::newRow("FindBtn") << "FindBtn"
                                 << "&Find Next"
                                 << "Find the specifyed text according to slected options";
        QTest::newRow("CloseBtn") << "CloseBtn"
                                  << "Cancel"
                                  << "Close find dialog";
    }
    void controls() { zelvo::test::verifyControlRow<TFindDlg>(QStringLiteral("Find text")); }

    void frame() {
        TFindDlg dlg;
        const Qt::WindowFlags flags = dlg.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        const double dpi = dlg.screen()->logicalDotsPerInchY();
        QVERIFY(dlg.width() >= qRound(453 * dpi / 120));
        QVERIFY(dlg.height() >= qRound(110 * dpi / 120));
        QCOMPARE(dlg.Label1->buddy(), dlg.TextToFind);
        QVERIFY(dlg.FindBtn->isDefault());
        for (QCheckBox* box : {dlg.AllFoldersChk, dlg.WholeWordsChk, dlg.CaseSensetiveChk})
            QVERIFY(!box->isChecked());
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QVERIFY(!dlg.isModal());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void tabOrder() {
        TFindDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.TextToFind);
        QTest::keyClicks(dlg.TextToFind, "x");
        const QList<QWidget*> order{dlg.AllFoldersChk, dlg.WholeWordsChk, dlg.CaseSensetiveChk,
                                    dlg.FindBtn,       dlg.CloseBtn,      dlg.TextToFind};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void findBtnFollowsText() {
        TFindDlg dlg;
        QVERIFY(!dlg.FindBtn->isEnabled());
        QTest::keyClicks(dlg.TextToFind, "c");
        QVERIFY(dlg.FindBtn->isEnabled());
        QTest::keyClick(dlg.TextToFind, Qt::Key_Backspace);
        QVERIFY(!dlg.FindBtn->isEnabled());
    }

    // Find Next runs the callback (button or Enter), then puts the keyboard back into the text field.
    void findNextRunsCallback() {
        TFindDlg dlg;
        dlg.FindBtnClick(); // no callback set yet: nothing to run
        int runs = 0;
        QString seen;
        dlg.OnFindNext = [&] {
            ++runs;
            seen = dlg.TextToFind->text();
        };
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClicks(dlg.TextToFind, "cat");
        QTest::keyClick(dlg.TextToFind, Qt::Key_Return);
        QCOMPARE(runs, 1);
        QCOMPARE(seen, QStringLiteral("cat"));
        dlg.FindBtn->setFocus();
        QTest::mouseClick(dlg.FindBtn, Qt::LeftButton);
        QCOMPARE(runs, 2);
        QCOMPARE(QApplication::focusWidget(), dlg.TextToFind);
        QVERIFY(dlg.isVisible());
    }

    // Activation puts the keyboard into the text field and sets Find Next by the text kept.
    void activationFocusesText() {
        TFindDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.TextToFind->setText("kept");
        dlg.CloseBtn->setFocus();
        dlg.FindBtn->setEnabled(false);
        dlg.FormActivate();
        QCOMPARE(QApplication::focusWidget(), dlg.TextToFind);
        QCOMPARE(dlg.TextToFind->selectedText(), QStringLiteral("kept"));
        QVERIFY(dlg.FindBtn->isEnabled());
    }

    // Cancel, Escape and the close box hide the dialog; it keeps its text and options for the next showing.
    void closingHides_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "cancel";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close box") << "close";
    }
    void closingHides() {
        QFETCH(QString, how);
        QWidget owner;
        auto* dlg = new TFindDlg(&owner);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        QTest::keyClicks(dlg->TextToFind, "cat");
        dlg->WholeWordsChk->setChecked(true);
        if (how == "cancel")
            dlg->CloseBtn->click();
        else if (how == "escape")
            QTest::keyClick(dlg->TextToFind, Qt::Key_Escape);
        else
            dlg->close();
        QVERIFY(!dlg->isVisible());
        QCOMPARE(owner.findChild<TFindDlg*>(), dlg); // hidden, not destroyed
        dlg->show();
        QCOMPARE(dlg->TextToFind->text(), QStringLiteral("cat"));
        QVERIFY(dlg->WholeWordsChk->isChecked());
    }

    void firstPlacement_data() {
        QTest::addColumn<int>("caption");
        QTest::addColumn<int>("contentsTop");
        QTest::addColumn<int>("mainTop");
        QTest::addColumn<QSize>("dialog");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("room above the text area")
            << 20 << 50 << 300 << QSize(400, 150) << QSize(1024, 768) << QPoint(312, 220);
        QTest::newRow("candidate just above 0")
            << 20 << 50 << 81 << QSize(400, 150) << QSize(1024, 768) << QPoint(312, 1);
        QTest::newRow("candidate exactly 0")
            << 20 << 50 << 80 << QSize(400, 150) << QSize(1024, 768) << QPoint(312, 234);
        QTest::newRow("candidate below 0") << 20 << 50 << 0 << QSize(400, 150) << QSize(1024, 768) << QPoint(312, 234);
        QTest::newRow("odd sizes drop the fraction")
            << 19 << 40 << -30 << QSize(401, 151) << QSize(1025, 769) << QPoint(312, 233);
        QTest::newRow("main window lower on a tall screen")
            << 23 << 64 << 900 << QSize(460, 140) << QSize(1920, 1200) << QPoint(730, 847);
    }
    void firstPlacement() {
        QFETCH(int, caption);
        QFETCH(int, contentsTop);
        QFETCH(int, mainTop);
        QFETCH(QSize, dialog);
        QFETCH(QSize, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(TFindDlg::FirstPlacement(caption, contentsTop, mainTop, dialog, screen), expected);
    }

    // Placing before the first showing moves the dialog there and keeps QDialog from centring it on its owner.
    void placeFirstApplies() {
        // Before its first showing a dialog's frame is not known; it is taken to be the main window's caption.
        TFindDlg probe;
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        const int caption = probe.frameGeometry().height() - probe.height();
        probe.hide();

        QWidget owner;
        owner.setGeometry(300, 300, 100, 100);
        TFindDlg dlg(&owner);
        const QRect screen = dlg.screen()->geometry();
        dlg.PlaceFirst(caption, 10, 0, screen); // no room above: bottom edge at the middle of the screen
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QRect frame = dlg.frameGeometry();
        QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= caption);
        QCOMPARE(frame.bottom() + 1, screen.height() / 2);
    }
};

QTEST_MAIN(FindDlgTest)
#include "find_dlg_test.moc"
