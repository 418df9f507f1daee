// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/modal.h"
#include "ui/check_pass_dlg.h"
#include "ui/dialog_checks.h"
#include "ui/dialog_result.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>

using zelvo::test::ModalAnswer;
using zelvo::ui::TCheckPassDlg;

class CheckPassDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { zelvo::test::closeLeftoverModals(); }

    void controls_data() {
        zelvo::test::addControlColumns();
        QTest::newRow("Label1") << "Label1"
                                << "Please enter the password:"
                                << "";
        QTest::newRow("Pass") << "Pass"
                              << ""
                              << "";
        QTest::newRow("OkBtn") << "OkBtn"
                               << "&OK"
                               << "Open the file with the password you typed";
        QTest::newRow("Open_Create_FileBtn") << "Open_Create_FileBtn"
                                             << "Open/create data file"
                                             << "Create a new Zelvo database file or load other existing file";
        QTest::newRow("CancelBtn") << "CancelBtn"
                                   << "&Exit"
                                   << "Exit Zelvo for Windows";
    }
    void controls() { zelvo::test::verifyControlRow<TCheckPassDlg>(QStringLiteral("Zelvo for windows")); }

    void frameAndButtons() {
        QWidget owner;
        owner.setGeometry(0, 0, 50, 50); // centred on the screen, not on its owner
        TCheckPassDlg dlg(&owner);
        zelvo::test::verifyFixedAndCentred(dlg);
        QVERIFY(dlg.OkBtn->isDefault());
        QVERIFY(!dlg.OkBtn->isEnabled());
        QVERIFY(dlg.Label1->font().pointSizeF() > dlg.font().pointSizeF());
    }

    void okEnabledOnlyWithText() {
        TCheckPassDlg dlg;
        QTest::keyClicks(dlg.Pass, "s");
        QVERIFY(dlg.OkBtn->isEnabled());
        QTest::keyClick(dlg.Pass, Qt::Key_Backspace);
        QVERIFY(!dlg.OkBtn->isEnabled());
        dlg.Pass->setText("again");
        dlg.Reset();
        QVERIFY(dlg.Pass->text().isEmpty());
        QVERIFY(!dlg.OkBtn->isEnabled());
    }

    // The main window's Alt keys (and any other Alt+letter) type nothing into the password.
    void altLettersTypeNothing_data() {
        QTest::addColumn<int>("key");
        for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_D, Qt::Key_N, Qt::Key_Z})
            QTest::addRow("Alt+%c", char(key)) << int(key);
    }
    void altLettersTypeNothing() {
        QFETCH(int, key);
        TCheckPassDlg dlg(nullptr);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        dlg.Pass->setFocus();
        QTest::keyClick(dlg.Pass, Qt::Key(key), Qt::AltModifier);
        QCOMPARE(dlg.Pass->text(), QString());
        QTest::keyClick(dlg.Pass, Qt::Key(key));
        QCOMPARE(dlg.Pass->text().size(), 1);
    }

    void maskedWithStars() {
        TCheckPassDlg dlg;
        zelvo::test::typeText(dlg.Pass, QStringLiteral("pw\u00e9"));
        QCOMPARE(dlg.Pass->echoMode(), QLineEdit::Password);
        QCOMPARE(dlg.Pass->displayText(), QStringLiteral("***"));
        QCOMPARE(dlg.password(), QByteArray("pw\xc3\xa9"));
    }

    // The field takes at most 1024 bytes of UTF-8 (the strong format's longest password), so a multi-byte
    // character counts as several.
    void passwordLimit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("ascii") << QString(1030, 'a') << QString(1024, 'a');
        QTest::newRow("two-byte") << QString(520, QChar(0xe9)) << QString(512, QChar(0xe9));
        QTest::newRow("three-byte then ascii")
            << QString(341, QChar(0x20ac)) + "abc" << QString(341, QChar(0x20ac)) + "a";
        QTest::newRow("four-byte") << QString::fromUtf8("\xf0\x9f\x94\x91").repeated(257)
                                   << QString::fromUtf8("\xf0\x9f\x94\x91").repeated(256);
        QTest::newRow("three-byte does not fit in the last two bytes")
            << QString(1022, 'a') + QChar(0x20ac) + "b" << QString(1022, 'a') + "b";
    }
    void passwordLimit() {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        TCheckPassDlg dlg;
        zelvo::test::typeText(dlg.Pass, typed);
        QCOMPARE(dlg.Pass->text(), kept);
        QVERIFY(dlg.password().size() <= 1024);
    }

    // A paste keeps the text around it and only as much of the pasted text as fits, whole characters only.
    void pasteIsCut() {
        TCheckPassDlg dlg;
        dlg.Pass->setText("abc");
        dlg.Pass->setCursorPosition(1);
        dlg.Pass->insert(QString(1030, 'x'));
        QCOMPARE(dlg.Pass->text(), "a" + QString(1021, 'x') + "bc");
        QCOMPARE(dlg.Pass->cursorPosition(), 1022);

        const QString emoji = QString::fromUtf8("\xf0\x9f\x94\x91"); // four bytes, two UTF-16 units
        dlg.Pass->clear();
        dlg.Pass->insert(emoji.repeated(257));
        QCOMPARE(dlg.Pass->text(), emoji.repeated(256));
        dlg.Pass->clear();
        dlg.Pass->insert(QString(1022, 'a') + emoji);
        QCOMPARE(dlg.Pass->text(), QString(1022, 'a'));
    }

    void nestedForm() {
        TCheckPassDlg dlg;
        dlg.SetNested();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY(!dlg.Open_Create_FileBtn->isVisible());
        QCOMPARE(dlg.CancelBtn->text(), QStringLiteral("&Cancel"));
        QVERIFY(dlg.OkBtn->isVisible());
    }

    // Tab reaches every button, "Open/create data file" too; the prompt asked for another file's password
    // has no such button.
    void tabOrderReachesEveryButton_data() {
        QTest::addColumn<bool>("nested");
        QTest::newRow("at the start") << false;
        QTest::newRow("for another file") << true;
    }

    void tabOrderReachesEveryButton() {
        QFETCH(bool, nested);
        TCheckPassDlg dlg;
        if (nested)
            dlg.SetNested();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(QApplication::focusWidget(), dlg.Pass);
        QTest::keyClicks(dlg.Pass, "pw");
        QList<QWidget*> order{dlg.OkBtn, dlg.Open_Create_FileBtn, dlg.CancelBtn, dlg.Pass};
        if (nested)
            order.removeOne(dlg.Open_Create_FileBtn);
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void results_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter after typing") << "enter" << int(zelvo::ui::mrOk);
        QTest::newRow("Enter with an empty field, then Escape") << "enter-empty" << int(zelvo::ui::mrCancel);
        QTest::newRow("Open/create data file") << "open" << int(zelvo::ui::mrOpen);
        QTest::newRow("Exit") << "exit" << int(zelvo::ui::mrCancel);
        QTest::newRow("Escape") << "escape" << int(zelvo::ui::mrCancel);
        QTest::newRow("close box") << "close" << int(zelvo::ui::mrCancel);
    }
    void results() {
        QFETCH(QString, action);
        QFETCH(int, result);
        TCheckPassDlg dlg;
        bool stayedOpen = true;
        ModalAnswer answer(zelvo::test::Expected::dialog<TCheckPassDlg>(), [&](QWidget* modal) {
            auto* d = static_cast<TCheckPassDlg*>(modal);
            if (action == "enter") {
                QTest::keyClicks(d->Pass, "secret");
                QTest::keyClick(d->Pass, Qt::Key_Return);
            } else if (action == "enter-empty") {
                QTest::keyClick(d->Pass, Qt::Key_Return);
                stayedOpen = d->isVisible();
                QTest::keyClick(d->Pass, Qt::Key_Escape);
            } else if (action == "open") {
                d->Open_Create_FileBtn->click();
            } else if (action == "exit") {
                d->CancelBtn->click();
            } else if (action == "escape") {
                QTest::keyClick(d, Qt::Key_Escape);
            } else {
                d->close();
            }
        });
        QCOMPARE(dlg.exec(), result);
        QVERIFY(answer.answered());
        QVERIFY(stayedOpen);
        if (action == "enter")
            QCOMPARE(dlg.password(), QByteArray("secret"));
    }
};

QTEST_MAIN(CheckPassDlgTest)
#include "check_pass_dlg_test.moc"
