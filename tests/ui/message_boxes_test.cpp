// SPDX-License-Identifier: GPL-3.0-or-later
// The message boxes: their three kinds, the default and Escape rules, and whom a box belongs to.
#include "dialog_checks.h"
#include "fakes/modal.h"
#include "ui/message_boxes.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace zelvo;
using namespace zelvo::test;
using Button = QMessageBox::StandardButton;

Q_DECLARE_METATYPE(ui::BoxKind)

class MessageBoxesTest : public QObject {
    Q_OBJECT

    struct Seen {
        QString caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Button defaultButton = QMessageBox::NoButton;
        Button escapeButton = QMessageBox::NoButton;
        QWidget* parent = nullptr;
        bool onTop = false;
        int labelRoom = 0; // the label's width less what its longest unbreakable run needs
    };

    // Shows a box, records what it showed, answers it with `answer` (NoButton: as Escape does).
    static Seen show(QWidget* owner, ui::BoxKind kind, const QString& text, QMessageBox::StandardButtons buttons,
                     Button answer, Button* result, Button defaultButton = QMessageBox::NoButton) {
        Seen seen;
        ModalAnswer reply(Expected::dialog<QMessageBox>(), [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            QVERIFY(box);
            seen.caption = box->windowTitle();
            seen.icon = box->icon();
            seen.defaultButton = box->standardButton(box->defaultButton());
            seen.escapeButton = box->escapeButton() ? box->standardButton(box->escapeButton()) : QMessageBox::NoButton;
            seen.parent = box->parentWidget();
            seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                int longest = 0;
                for (const QString& run : label->text().split(QRegularExpression(QStringLiteral("[ \\x{200B}]"))))
                    longest = std::max(longest, label->fontMetrics().horizontalAdvance(run));
                seen.labelRoom = label->contentsRect().width() - longest;
            }
            QAbstractButton* press = answer == QMessageBox::NoButton ? box->escapeButton() : box->button(answer);
            QVERIFY(press);
            press->click();
        });
        *result = ui::messageBox(owner, kind, text, buttons, defaultButton);
        if (!reply.answered())
            seen.caption = QStringLiteral("<no box answered>");
        return seen;
    }

private Q_SLOTS:
    // A second start's box about a running copy that does not answer: above every window, with the focus,
    // and naming the copy once.
    void aRunningCopyThatDoesNotAnswer_data() {
        QTest::addColumn<QString>("runningCopy");
        QTest::addColumn<QString>("opening");
        QTest::newRow("known") << "zelvo (process 42)"
                               << "Zelvo is already running as zelvo (process 42), but";
        QTest::newRow("unknown") << ""
                                 << "Zelvo is already running, but";
    }
    void aRunningCopyThatDoesNotAnswer() {
        QFETCH(QString, runningCopy);
        QFETCH(QString, opening);
        QWidget running; // the running copy's window, here one of ours on top
        running.setWindowFlag(Qt::WindowStaysOnTopHint);
        running.show();
        bool onTop = false;
        bool active = false;
        ModalAnswer reply(Expected::dialog<QMessageBox>(), [&](QWidget* modal) {
            onTop = modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            active = QTest::qWaitFor([&] { return QApplication::activeWindow() == modal; }, 2000);
            qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
        });
        ui::showRunningCopyDoesNotAnswer(runningCopy, {});
        QVERIFY(reply.answered());
        QVERIFY2(reply.text().startsWith(opening), qPrintable(reply.text()));
        QVERIFY(!reply.text().contains(QStringLiteral("((")));
        QVERIFY(onTop);
        QVERIFY(active);
    }

    void cleanup() { closeLeftoverModals(); }

    // A box with a short text is still as wide as its caption needs, whatever the kind.
    void aShortTextKeepsTheCaptionWhole_data() {
        QTest::addColumn<ui::BoxKind>("kind");
        QTest::newRow("plain") << ui::BoxKind::Plain;
        QTest::newRow("error") << ui::BoxKind::Error;
        QTest::newRow("confirmation") << ui::BoxKind::Confirmation;
    }
    void aShortTextKeepsTheCaptionWhole() {
        QFETCH(ui::BoxKind, kind);
        ModalAnswer reply(Expected::dialog<QMessageBox>(), [](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowExposed(modal));
            verifyCaptionFits(*modal);
            static_cast<QMessageBox*>(modal)->escapeButton()->click();
        });
        ui::messageBox(nullptr, kind, QStringLiteral("Search string 'q' not found."), QMessageBox::Ok);
        QVERIFY(reply.answered());
    }

    void kindsAndButtons_data() {
        QTest::addColumn<ui::BoxKind>("kind");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("defaultButton");
        QTest::addColumn<int>("escapeButton");
        const QMessageBox::StandardButtons yesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        QTest::newRow("error, OK") << ui::BoxKind::Error << QMessageBox::StandardButtons(QMessageBox::Ok) << "Error"
                                   << int(QMessageBox::Critical) << int(QMessageBox::Ok) << int(QMessageBox::Ok);
        QTest::newRow("confirmation, Yes No")
            << ui::BoxKind::Confirmation << (QMessageBox::Yes | QMessageBox::No) << "Confirm"
            << int(QMessageBox::Question) << int(QMessageBox::Yes) << int(QMessageBox::No);
        QTest::newRow("plain, Yes No Cancel")
            << ui::BoxKind::Plain << yesNoCancel << "Zelvo for Windows" << int(QMessageBox::NoIcon)
            << int(QMessageBox::Yes) << int(QMessageBox::Cancel);
        QTest::newRow("plain, OK Cancel")
            << ui::BoxKind::Plain << (QMessageBox::Ok | QMessageBox::Cancel) << "Zelvo for Windows"
            << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << int(QMessageBox::Cancel);
    }
    void kindsAndButtons() {
        QFETCH(ui::BoxKind, kind);
        QFETCH(QMessageBox::StandardButtons, buttons);
        QWidget window;
        window.show();
        Button result = QMessageBox::NoButton;
        const Seen seen = show(&window, kind, QStringLiteral("text"), buttons, QMessageBox::NoButton, &result);
        QTEST(seen.caption, "caption");
        QTEST(int(seen.icon), "icon");
        QTEST(int(seen.defaultButton), "defaultButton");
        QTEST(int(seen.escapeButton), "escapeButton");
        QTEST(int(result), "escapeButton");
    }

    // A dangerous question may name No as its default.
    void namedDefaultWins() {
        QWidget window;
        window.show();
        Button result = QMessageBox::NoButton;
        const Seen seen = show(&window, ui::BoxKind::Confirmation, QStringLiteral("Save anyway?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No, &result, QMessageBox::No);
        QCOMPARE(seen.defaultButton, QMessageBox::No);
        QCOMPARE(result, QMessageBox::No);
    }

    // A box asked for by a dialog that has already closed belongs to the window beneath it, so the window
    // manager stacks it above that window; with nothing shown, it keeps itself on top.
    void belongsToTheNearestShownWindow() {
        QWidget window;
        window.show();
        QDialog closed(&window);
        Button result = QMessageBox::NoButton;
        Seen seen =
            show(&closed, ui::BoxKind::Error, QStringLiteral("WRONG"), QMessageBox::Ok, QMessageBox::Ok, &result);
        QCOMPARE(seen.caption, QString("Error"));
        QCOMPARE(seen.parent, &window);
        QVERIFY(!seen.onTop);

        window.hide();
        seen = show(&closed, ui::BoxKind::Error, QStringLiteral("WRONG"), QMessageBox::Ok, QMessageBox::Ok, &result);
        QCOMPARE(seen.parent, nullptr);
        QVERIFY(seen.onTop);
    }

    // A long path wraps at its separators instead of running past the box's edge.
    void longPathWraps() {
        QWidget window;
        window.show();
        const QString path = QStringLiteral("/home/somebody/a folder/") + QString(12, u'x') +
                             QStringLiteral("/synced/notebooks/") + QString(30, u'n') + QStringLiteral("/") +
                             QString(40, u'z') + QStringLiteral("/Zelvo.zlv");
        Button result = QMessageBox::NoButton;
        const Seen seen =
            show(&window, ui::BoxKind::Plain,
                 QStringLiteral("Do you want to save changes in ") + ui::wrappablePath(path) + QStringLiteral(" ?"),
                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel, &result);
        QCOMPARE(result, QMessageBox::Cancel);
        QVERIFY2(seen.labelRoom >= 0, qPrintable(QString::number(seen.labelRoom)));
        QCOMPARE(ui::wrappablePath(path).remove(QChar(0x200B)), path);
    }
};

QTEST_MAIN(MessageBoxesTest)
#include "message_boxes_test.moc"
