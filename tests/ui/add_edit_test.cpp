// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/modal.h"
#include "ui/add_edit.h"
#include "ui/dialog_checks.h"
#include "ui/dialog_result.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using zelvo::test::ModalAnswer;
using zelvo::ui::TAddEdit;

class AddEditTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { zelvo::test::closeLeftoverModals(); }

    void controls_data() {
        zelvo::test::addControlColumns();
        QTest::newRow("FolderName") << "FolderName"
                                    << ""
                                    << "Enter here folder name";
        QTest::newRow("OKBtn") << "OKBtn"
                               << "&OK "
                               << "Confirm new name";
        QTest::newRow("CancelBtn") << "CancelBtn"
                                   << "&Cancel"
                                   << "Cancel operation";
    }
    void controls() { zelvo::test::verifyControlRow<TAddEdit>(QStringLiteral("Add/Edit")); }

    void frame() {
        TAddEdit dlg;
        zelvo::test::verifyFixedAndCentred(dlg);
        QVERIFY(dlg.OKBtn->isDefault());
        QVERIFY(dlg.FolderName->font().bold());
        const QString longName(40000, 'n'); // no length limit of its own
        dlg.FolderName->setText(longName);
        QCOMPARE(dlg.folderName(), longName);
    }

    void prepareAdd() {
        TAddEdit dlg;
        dlg.FolderName->setText("left over");
        dlg.PrepareAdd();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Add new folder"));
        zelvo::test::verifyFixedAndCentred(dlg);
        QVERIFY(dlg.FolderName->text().isEmpty());
        QVERIFY(!dlg.OKBtn->isEnabled());
        QTest::keyClicks(dlg.FolderName, " ");
        QVERIFY(dlg.OKBtn->isEnabled()); // a name of spaces is a name
        QTest::keyClick(dlg.FolderName, Qt::Key_Backspace);
        QVERIFY(!dlg.OKBtn->isEnabled());
    }

    void prepareRename_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("a name") << "Work" << true;
        QTest::newRow("an empty name read from a file") << "" << false;
    }
    void prepareRename() {
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        TAddEdit dlg;
        dlg.PrepareRename(name);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Edit current folder name"));
        zelvo::test::verifyFixedAndCentred(dlg);
        QCOMPARE(dlg.FolderName->text(), name);
        QCOMPARE(dlg.OKBtn->isEnabled(), enabled);
    }

    void results_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Enter after typing") << "enter" << int(zelvo::ui::mrOk);
        QTest::newRow("OK") << "ok" << int(zelvo::ui::mrOk);
        QTest::newRow("Escape") << "escape" << int(zelvo::ui::mrCancel);
        QTest::newRow("Cancel") << "cancel" << int(zelvo::ui::mrCancel);
        QTest::newRow("close box") << "close" << int(zelvo::ui::mrCancel);
    }
    void results() {
        QFETCH(QString, action);
        QFETCH(int, result);
        TAddEdit dlg;
        dlg.PrepareAdd();
        bool openWhileEmpty = false;
        ModalAnswer answer(zelvo::test::Expected::dialog<TAddEdit>(), [&](QWidget*) {
            // Enter and an accept while the name is empty confirm nothing.
            QTest::keyClick(dlg.FolderName, Qt::Key_Return);
            QTest::keyClick(dlg.FolderName, Qt::Key_Enter, Qt::KeypadModifier);
            dlg.accept();
            openWhileEmpty = dlg.isVisible();
            QTest::keyClicks(dlg.FolderName, "Ideas");
            if (action == "enter")
                QTest::keyClick(dlg.FolderName, Qt::Key_Return);
            else if (action == "ok")
                dlg.OKBtn->click();
            else if (action == "escape")
                QTest::keyClick(dlg.FolderName, Qt::Key_Escape);
            else if (action == "cancel")
                dlg.CancelBtn->click();
            else
                dlg.close();
        });
        QCOMPARE(dlg.exec(), result);
        QVERIFY(answer.answered());
        QVERIFY(openWhileEmpty);
        QCOMPARE(dlg.folderName(), QStringLiteral("Ideas"));
    }
};

QTEST_MAIN(AddEditTest)
#include "add_edit_test.moc"
