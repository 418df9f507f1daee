// SPDX-License-Identifier: GPL-3.0-or-later
// The About box and the help window as the main window opens them.
#include "ui/about_dlg.h"
#include "ui/help_dlg.h"
#include "window_fixture.h"

#include <QPlainTextEdit>
#include <QTextEdit>

using namespace zelvo;
using zelvo::test::ModalAnswer;

class DravenaAboutTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::WindowFixture> f;

    void started() {
        f = std::make_unique<test::WindowFixture>();
        f->writeNotebook({{"Ideas", "a\r\n"}});
        QVERIFY(f->start());
    }

private Q_SLOTS:
    void cleanup() {
        test::closeLeftoverModals();
        f.reset();
    }

    void aHiddenWindowIsShownFirstAndTheBoxPlaysItsSound() {
        started();
        f->w().close(); // hides
        QVERIFY(!f->w().isVisible());
        bool shownBehind = false;
        bool isAbout = false;
        ModalAnswer answer(test::kAboutBox, [&](QWidget* modal) {
            shownBehind = f->w().isVisible();
            isAbout = qobject_cast<ui::TAboutDlg*>(modal) != nullptr;
            QVERIFY(f->w().AboutForm == modal);
            static_cast<QDialog*>(modal)->reject();
        });
        f->action("AboutTrayMnu")->trigger();
        QVERIFY(answer.answered());
        QVERIFY(isAbout);
        QVERIFY(shownBehind);
        QVERIFY(!f->w().AboutForm);
        QVERIFY(!f->sound.calls.empty());
    }

    void onlyOneAboutBoxAtATime() {
        started();
        int boxes = 0;
        ModalAnswer answer(test::kAboutBox, [&](QWidget* modal) {
            // A second request while the box is open does nothing.
            f->action("AboutMnu2")->trigger();
            f->w().SystemCommand(ui::MenuCommand::About);
            for (QWidget* w : QApplication::topLevelWidgets())
                boxes += qobject_cast<ui::TAboutDlg*>(w) && w->isVisible() ? 1 : 0;
            static_cast<QDialog*>(modal)->reject();
        });
        f->w().AboutBtn->click();
        QVERIFY(answer.answered());
        QCOMPARE(boxes, 1);
    }

    void helpOpensWithItsLinesAndClosesOnEnter() {
        started();
        QString first;
        bool closedByEnter = false;
        ModalAnswer answer(test::kHelpWindow, [&](QWidget* modal) {
            QVERIFY(qobject_cast<ui::THelpDlg*>(modal));
            if (auto* memo = modal->findChild<QTextEdit*>(QStringLiteral("HelpMemo")))
                first = memo->toPlainText().section(QLatin1Char('\n'), 0, 0);
            QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Return);
            closedByEnter = !modal->isVisible();
            if (!closedByEnter)
                static_cast<QDialog*>(modal)->reject();
        });
        QTest::keyClick(f->contents(), Qt::Key_F1);
        QTRY_VERIFY(answer.answered());
        QCOMPARE(first, QStringLiteral("Welcome to Zelvo for Windows"));
        QVERIFY(closedByEnter);
    }
};

QTEST_MAIN(DravenaAboutTest)
#include "dravena_about_test.moc"
