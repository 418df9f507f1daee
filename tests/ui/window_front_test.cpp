// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen_info.h"
#include "platform/window_front.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTest>

using namespace zelvo::platform;

class WindowFrontTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The window that comes forward: the main window, or the modal dialog open over it.
    void theLastActiveWindowComesForward_data() {
        QTest::addColumn<bool>("withDialog");
        QTest::newRow("hidden main window") << false;
        QTest::newRow("modal dialog open") << true;
    }
    void theLastActiveWindowComesForward() {
        QFETCH(bool, withDialog);
        QWidget main;
        QDialog dialog(&main);
        if (withDialog) {
            dialog.setModal(true);
            dialog.show();
        }
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &elsewhere);
        BringToFront(&main);
        QVERIFY(main.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), withDialog ? static_cast<QWidget*>(&dialog) : &main);
    }

    void aMinimisedMainWindowIsRestored() {
        QWidget main;
        main.showMinimized();
        BringToFront(&main);
        QVERIFY(!main.isMinimized());
        QVERIFY(main.isVisible());
    }

    void keepHiddenLeavesAHiddenWindowAlone() {
        QWidget main;
        BringToFront(&main, Reveal::KeepHidden);
        QVERIFY(!main.isVisible());
        BringToFront(nullptr); // no main window yet: nothing to do
    }

    void theTaskbarIsThePartOutsideTheAvailableArea_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("taskbar");
        const QRect screen(0, 0, 1024, 768);
        QTest::newRow("bottom") << QRect(0, 0, 1024, 738) << QRect(0, 738, 1024, 30);
        QTest::newRow("right") << QRect(0, 0, 964, 768) << QRect(964, 0, 60, 768);
        QTest::newRow("top") << QRect(0, 28, 1024, 740) << QRect(0, 0, 1024, 28);
        QTest::newRow("left") << QRect(48, 0, 976, 768) << QRect(0, 0, 48, 768);
        QTest::newRow("none") << screen << QRect();
        QTest::newRow("nonsense") << QRect(2000, 0, 10, 10) << QRect();
    }
    void theTaskbarIsThePartOutsideTheAvailableArea() {
        QFETCH(QRect, available);
        QFETCH(QRect, taskbar);
        const QRect found = taskbarOutside(QRect(0, 0, 1024, 768), available);
        QCOMPARE(found, taskbar);
        if (taskbar.isNull()) { // the layouts read "no taskbar" from a zero left and top
            QCOMPARE(found.left(), 0);
            QCOMPARE(found.top(), 0);
        }
    }

    void theScreenIsThePrimaryScreen() {
        const QtScreenInfo info;
        QCOMPARE(info.screenGeometry(), QGuiApplication::primaryScreen()->geometry());
        QVERIFY(info.captionHeight(nullptr) > 0);
        QWidget window;
        QVERIFY(info.captionHeight(&window) > 0);
    }
};

QTEST_MAIN(WindowFrontTest)
#include "window_front_test.moc"
