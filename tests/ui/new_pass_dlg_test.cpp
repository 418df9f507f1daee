// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/modal.h"
#include "ui/dialog_checks.h"
#include "ui/dialog_result.h"
#include "ui/new_pass_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using zelvo::test::ModalAnswer;
using zelvo::ui::TNewPassDlg;

class NewPassDlgTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { zelvo::test::closeLeftoverModals(); }

    void controls_data() {
        zelvo::test::addControlColumns();
        QTest::newRow("Label2") << "Label2"
                                << "Enter current password:"
                                << "";
        QTest::newRow("Label1") << "Label1"
                                << "Enter new password:"
                                << "";
        QTest::newRow("Label3") << "Label3"
                                << "Type again new password:"
                                << "";
        QTest::newRow("CurPass") << "CurPass"
                                 << ""
                                 << "";
        QTest::newRow("NewPass") << "NewPass"
                                 << ""
                                 << "";
        QTest::newRow("ReNewPass") << "ReNewPass"
                                   << ""
                                   << "";
        QTest::newRow("ChangeBtn") << "ChangeBtn"
                                   << "&Confirm"
                                   << "Confirm change of the password";
        QTest::newRow("CancelBtn") << "CancelBtn"
                                   << "&Cancel"
                                   << "Cancel password change";
        QTest::newRow("StrongBox") << "StrongBox"
                                   << "&Strong encryption"
                                   << "";
        QTest::newRow("StrongHint") << "StrongHint"
                                    << "Checked: Argon2id and XChaCha20-Poly1305, which withstand a determined "
                                       "attacker; older versions of Zelvo cannot read the file. Unchecked: the legacy "
                                       "cipher, which keeps casual readers out but is not strong encryption, with "
                                       "passwords of at most 32 bytes."
                                    << "";
    }
    void controls() { zelvo::test::verifyControlRow<TNewPassDlg>(QStringLiteral("Change password")); }

    void frameAndFields() {
        TNewPassDlg dlg;
        zelvo::test::verifyFixedAndCentred(dlg);
        QVERIFY(dlg.ChangeBtn->isDefault());
        for (QLineEdit* edit : {dlg.CurPass, dlg.NewPass, dlg.ReNewPass}) {
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            edit->insert(QString(1030, 'p'));
            QCOMPARE(edit->text().size(), 1024);
            QCOMPARE(edit->displayText(), QString(1024, '*'));
        }
    }

    // ChangeBtn: the current password typed exactly (or none in force) and both new fields equal.
    void changeBtnEnabling_data() {
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<QString>("cur");
        QTest::addColumn<QString>("newPass");
        QTest::addColumn<QString>("again");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no password, nothing typed") << QByteArray() << ""
                                                    << ""
                                                    << "" << true;
        QTest::newRow("no password, new ones agree") << QByteArray() << ""
                                                     << "abc"
                                                     << "abc" << true;
        QTest::newRow("no password, new ones differ") << QByteArray() << ""
                                                      << "abc"
                                                      << "abd" << false;
        QTest::newRow("password, nothing typed") << QByteArray("secret") << ""
                                                 << ""
                                                 << "" << false;
        QTest::newRow("password, current right, new empty") << QByteArray("secret") << "secret"
                                                            << ""
                                                            << "" << true;
        QTest::newRow("password, current right, new agree") << QByteArray("secret") << "secret"
                                                            << "x1"
                                                            << "x1" << true;
        QTest::newRow("password, current right, new differ") << QByteArray("secret") << "secret"
                                                             << "x1"
                                                             << "x2" << false;
        QTest::newRow("password, current in other case") << QByteArray("secret") << "Secret"
                                                         << "x"
                                                         << "x" << false;
        QTest::newRow("password, current a prefix") << QByteArray("secret") << "secre"
                                                    << "x"
                                                    << "x" << false;
        QTest::newRow("password, new differ only in case") << QByteArray("secret") << "secret"
                                                           << "Ab"
                                                           << "ab" << false;
        QTest::newRow("multi-byte password") << QByteArray("p\xc3\xa4ss") << QString::fromUtf8("p\xc3\xa4ss") << ""
                                             << "" << true;
        QTest::newRow("multi-byte, unaccented typed") << QByteArray("p\xc3\xa4ss") << "pass"
                                                      << ""
                                                      << "" << false;
    }
    void changeBtnEnabling() {
        QFETCH(QByteArray, old);
        QFETCH(QString, cur);
        QFETCH(QString, newPass);
        QFETCH(QString, again);
        QFETCH(bool, enabled);
        TNewPassDlg dlg;
        dlg.Prepare(old);
        if (!old.isEmpty())
            zelvo::test::typeText(dlg.CurPass, cur);
        zelvo::test::typeText(dlg.NewPass, newPass);
        zelvo::test::typeText(dlg.ReNewPass, again);
        QCOMPARE(dlg.ChangeBtn->isEnabled(), enabled);
    }

    void withPassword() {
        TNewPassDlg dlg;
        dlg.CurPass->setText("left over");
        dlg.NewPass->setText("left");
        dlg.Prepare("secret");
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QVERIFY(dlg.CurPass->isEnabled());
        QVERIFY(dlg.CurPass->text().isEmpty());
        QVERIFY(dlg.NewPass->text().isEmpty());
        QCOMPARE(dlg.CurPass->echoMode(), QLineEdit::Password);
        QCOMPARE(QApplication::focusWidget(), dlg.CurPass);
        QVERIFY(!dlg.ChangeBtn->isEnabled());
    }

    void withoutPassword() {
        TNewPassDlg dlg;
        dlg.Prepare({});
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QVERIFY(!dlg.CurPass->isEnabled());
        QCOMPARE(dlg.CurPass->displayText(), QStringLiteral("(no password)"));
        QCOMPARE(QApplication::focusWidget(), dlg.NewPass);
        QVERIFY(dlg.ChangeBtn->isEnabled());
        // Tab goes from the new password to its repetition and on, never into the disabled field.
        QTest::keyClick(dlg.NewPass, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.ReNewPass);
    }

    // The format box: checked for a strong notebook, meaningful only with a new password, Alt+S.
    void strongEncryptionBox() {
        TNewPassDlg dlg;
        dlg.Prepare("old", true);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QCOMPARE(dlg.StrongBox->accessibleName(), QStringLiteral("Strong encryption"));
        QVERIFY(dlg.StrongBox->isChecked());
        QVERIFY(!dlg.StrongBox->isEnabled()); // no new password yet: the notebook would be plain
        QVERIFY(!dlg.strongChosen());
        zelvo::test::typeText(dlg.NewPass, "new");
        QVERIFY(dlg.StrongBox->isEnabled());
        QVERIFY(dlg.strongChosen());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(!dlg.StrongBox->isChecked()); // a mnemonic clicks the button after a moment
        QVERIFY(!dlg.strongChosen());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(dlg.strongChosen());
        // The box comes after the fields in the tab order.
        dlg.ReNewPass->setFocus();
        QTest::keyClick(dlg.ReNewPass, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dlg.StrongBox);
        dlg.Prepare({}, false);
        QVERIFY(!dlg.StrongBox->isChecked());
    }

    // A new password longer than the legacy format takes is refused while the box is unchecked, and the
    // dialog says why.
    void legacyPasswordLength() {
        TNewPassDlg dlg;
        dlg.Prepare({}, true);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        const QString passphrase(33, 'p');
        dlg.NewPass->setText(passphrase);
        dlg.ReNewPass->setText(passphrase);
        QVERIFY(dlg.ChangeBtn->isEnabled());
        QVERIFY(!dlg.LegacyLength->isVisible());
        dlg.StrongBox->click();
        QVERIFY(!dlg.ChangeBtn->isEnabled());
        QVERIFY(dlg.LegacyLength->isVisible());
        QVERIFY(dlg.LegacyLength->text().contains("at most 32 bytes"));
        dlg.NewPass->setText(QString(32, 'p'));
        dlg.ReNewPass->setText(QString(32, 'p'));
        QVERIFY(dlg.ChangeBtn->isEnabled());
        QVERIFY(!dlg.LegacyLength->isVisible());
    }

    void results_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter confirms") << "enter" << int(zelvo::ui::mrOk);
        QTest::newRow("Confirm") << "confirm" << int(zelvo::ui::mrOk);
        QTest::newRow("Enter while disabled, then Cancel") << "enter-disabled" << int(zelvo::ui::mrCancel);
        QTest::newRow("Escape") << "escape" << int(zelvo::ui::mrCancel);
        QTest::newRow("close box") << "close" << int(zelvo::ui::mrCancel);
    }
    void results() {
        QFETCH(QString, action);
        QFETCH(int, result);
        TNewPassDlg dlg;
        dlg.Prepare("old");
        bool stayedOpen = true;
        ModalAnswer answer(zelvo::test::Expected::dialog<TNewPassDlg>(), [&](QWidget*) {
            if (action == "enter-disabled") {
                QTest::keyClick(dlg.CurPass, Qt::Key_Return);
                stayedOpen = dlg.isVisible();
                dlg.CancelBtn->click();
                return;
            }
            zelvo::test::typeText(dlg.CurPass, "old");
            zelvo::test::typeText(dlg.NewPass, "new");
            zelvo::test::typeText(dlg.ReNewPass, "new");
            if (action == "enter")
                QTest::keyClick(dlg.ReNewPass, Qt::Key_Return);
            else if (action == "confirm")
                dlg.ChangeBtn->click();
            else if (action == "escape")
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else
                dlg.close();
        });
        QCOMPARE(dlg.exec(), result);
        QVERIFY(answer.answered());
        QVERIFY(stayedOpen);
        if (result == zelvo::ui::mrOk)
            QCOMPARE(dlg.newPassword(), QByteArray("new"));
    }
};

QTEST_MAIN(NewPassDlgTest)
#include "new_pass_dlg_test.moc"
