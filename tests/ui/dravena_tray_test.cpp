// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the tray icon: the start-up wait in the tray, the clicks that bring the window
// back, the tray menu, and the desktop without a tray. Driven through the real window and a fake shell.
#include "components/notify_icon.h"
#include "window_fixture.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>

using namespace zelvo;
using platform::TrayMessage;
using platform::TrayMouse;
using ui::TDravena;

namespace {

constexpr unsigned kAllFlags = platform::TrayField::Message | platform::TrayField::Icon | platform::TrayField::Tip;
constexpr int kTimeoutMs = 5000;

// A program folder with a notebook and a settings file, and the window constructed over them.
struct Desk : test::WindowFixture {
    explicit Desk(bool showAtStartup) {
        notebook = core::EncodeNotebook({{"Diary", "Monday\r\nTuesday"}, {"Shopping", "milk"}}, "");
        writeData(notebook);
        settings = QByteArray("[Zelvo for Windows]\r\nShow Zelvo at startup=") + (showAtStartup ? "1" : "0") + "\r\n";
        writeSettings(settings);
        construct();
    }

    QByteArray readSettings() const { return readFile(QStringLiteral("Zelvo.ini")); }

    // The icon adds the tray has seen.
    int adds() const {
        int n = 0;
        for (const auto& call : tray.calls)
            n += call.message == TrayMessage::Add ? 1 : 0;
        return n;
    }

    QByteArray notebook;
    QByteArray settings;
};

// Runs FormCreate while the start-up waits in the tray: `whileWaiting` runs once the icon is in the tray.
// Should the wait not end within the timeout, it is ended from here and `timedOut` says so.
struct WaitDriver {
    bool timedOut = false;
    bool reachedWait = false;

    bool run(Desk& desk, std::function<void()> whileWaiting) {
        TDravena& w = *desk.window;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (desk.adds() == 0)
                return;
            poll.stop();
            reachedWait = true;
            if (whileWaiting)
                whileWaiting();
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            timedOut = true;
            test::closeLeftoverModals();
            w.RequestShow();
        });
        poll.start();
        watchdog.start(kTimeoutMs);
        return w.FormCreate();
    }
};

// Answers the tray menu when it opens: records that it was shown, then picks `itemName` (or closes the menu
// when it is empty). Gives up after the timeout so the test cannot hang.
class MenuAnswer {
public:
    MenuAnswer(QMenu* menu, QString itemName = {}) : m_menu(menu), m_itemName(std::move(itemName)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { check(); });
        m_poll.start(10);
    }
    bool shown = false;
    bool done = false;

private:
    void check() {
        m_leftMs -= 10;
        if (QApplication::activePopupWidget() != m_menu) {
            if (m_leftMs <= 0)
                finish();
            return;
        }
        shown = true;
        QAction* item = m_itemName.isEmpty() ? nullptr : m_menu->findChild<QAction*>(m_itemName);
        finish();
        if (item) {
            m_menu->setActiveAction(item);
            QTest::keyClick(m_menu, Qt::Key_Return);
        } else {
            m_menu->close();
        }
    }
    void finish() {
        m_poll.stop();
        done = true;
    }

    QMenu* m_menu;
    QString m_itemName;
    QTimer m_poll;
    int m_leftMs = kTimeoutMs;
};

// The window after a start-up without the wait, hidden in the tray.
void startHidden(Desk& desk) {
    TDravena& w = *desk.window;
    QVERIFY(w.FormCreate());
    QVERIFY(w.isVisible());
    w.close();
    QVERIFY(!w.isVisible());
}

} // namespace

class DravenaTrayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { test::closeLeftoverModals(); }

    void startUpWaitsInTheTrayUntilAClick_data() {
        QTest::addColumn<QList<TrayMouse>>("mouse");
        QTest::newRow("left press") << QList<TrayMouse>{TrayMouse::LeftDown};
        QTest::newRow("double click, as the shell sends it")
            << QList<TrayMouse>{TrayMouse::LeftDown, TrayMouse::LeftDoubleClick};
        QTest::newRow("double click alone") << QList<TrayMouse>{TrayMouse::LeftDoubleClick};
        QTest::newRow("right press") << QList<TrayMouse>{TrayMouse::RightDown};
    }
    void startUpWaitsInTheTrayUntilAClick() {
        QFETCH(QList<TrayMouse>, mouse);
        Desk desk(false);
        TDravena& w = *desk.window;
        int menusShown = 0;
        connect(w.TrayPopupMenu, &QMenu::aboutToShow, this, [&] { ++menusShown; });

        bool waitedUnseen = false;
        bool iconAsWaiting = false;
        WaitDriver driver;
        const bool started = driver.run(desk, [&] {
            // Only the icon: the window is not shown, the notebook not read, the icon has no menu yet.
            waitedUnseen = !w.isVisible() && !w.notebookLoaded() && !w.ShowRequested;
            const auto& add = desk.tray.calls.constFirst();
            iconAsWaiting = desk.tray.calls.size() == 1 && add.flags() == kAllFlags &&
                            add.data.tip() == "Zelvo for windows" && add.data.uID == w.NotifyIcon->IconID() &&
                            !add.data.hIcon.isNull() && w.NotifyIcon->PopupMenu() == nullptr;
            for (TrayMouse m : mouse)
                QVERIFY(desk.tray.click(w.NotifyIcon->IconID(), m));
        });
        QVERIFY(!driver.timedOut);
        QVERIFY(driver.reachedWait);
        QVERIFY(started);
        QVERIFY(waitedUnseen);
        QVERIFY(iconAsWaiting);
        QVERIFY(w.ShowRequested);
        QVERIFY(w.isVisible());
        QVERIFY(w.notebookLoaded());
        QCOMPARE(w.Folders->count(), 2);
        QCOMPARE(menusShown, 0); // a right click during the wait opens no menu
        // After the load the icon carries the tray menu; it was added once.
        QCOMPARE(w.NotifyIcon->PopupMenu(), w.TrayPopupMenu);
        QCOMPARE(desk.adds(), 1);
    }

    void rightClickOpensTheTrayMenuOnlyAfterTheLoad() {
        Desk desk(false);
        TDravena& w = *desk.window;
        int menusShown = 0;
        connect(w.TrayPopupMenu, &QMenu::aboutToShow, this, [&] { ++menusShown; });
        WaitDriver driver;
        QVERIFY(driver.run(desk, [&] { desk.tray.click(w.NotifyIcon->IconID(), TrayMouse::RightDown); }));
        QVERIFY(!driver.timedOut);
        QCOMPARE(menusShown, 0);
        QCoreApplication::processEvents(); // as the message loop starts: the wake-up the click posted

        // Now in the tray: the menu opens, and the right click alone does not bring the window back.
        w.close();
        QVERIFY(!w.isVisible());
        MenuAnswer answer(w.TrayPopupMenu);
        QVERIFY(desk.tray.click(w.NotifyIcon->IconID(), TrayMouse::RightDown));
        QTRY_VERIFY_WITH_TIMEOUT(answer.done, kTimeoutMs);
        QVERIFY(answer.shown);
        QCOMPARE(menusShown, 1);
        test::WindowFixture::settle(); // a wake-up the click might have posted
        QVERIFY(!w.isVisible());
    }

    void aTrayThatDrawsMenusIsHandedThem_data() {
        QTest::addColumn<bool>("chooseItem"); // during the wait: choose the wait menu's item, or only open it
        QTest::newRow("the menu opens during the wait") << false;
        QTest::newRow("its item is chosen during the wait") << true;
    }
    void aTrayThatDrawsMenusIsHandedThem() {
        // A StatusNotifier host draws the menu from what it is handed, and tells the program as it opens.
        QFETCH(bool, chooseItem);
        Desk desk(false);
        desk.tray.drawsMenusItself = true;
        TDravena& w = *desk.window;
        QSignalSpy terminated(&w, &TDravena::terminated);
        int trayMenusShown = 0;
        connect(w.TrayPopupMenu, &QMenu::aboutToShow, this, [&] { ++trayMenusShown; });
        QPointer<QMenu> waitMenu;
        WaitDriver driver;
        QVERIFY(driver.run(desk, [&] {
            QCOMPARE(desk.tray.menus.size(), 1);
            waitMenu = desk.tray.menus.constFirst();
            QVERIFY(waitMenu && waitMenu != w.TrayPopupMenu);
            const QList<QAction*> items = waitMenu->actions();
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.constFirst()->text(), QStringLiteral("Show &Zelvo for Windows"));
            if (chooseItem)
                items.constFirst()->trigger();
            else
                Q_EMIT waitMenu->aboutToShow();
        }));
        QVERIFY(!driver.timedOut);
        QVERIFY(w.ShowRequested);
        QVERIFY(w.notebookLoaded());
        QCOMPARE(trayMenusShown, 0);
        QCoreApplication::processEvents();
        // After the load the tray holds the tray menu; the program opens no menu of its own.
        QCOMPARE(desk.tray.menus.constLast(), QPointer<QMenu>(w.TrayPopupMenu));
        w.close();
        QVERIFY(!w.isVisible());
        Q_EMIT w.TrayPopupMenu->aboutToShow(); // the host opens it: a right click that shows no window
        QTest::qWait(50);
        QVERIFY(!w.isVisible());
        w.TrayPopupMenu->findChild<QAction*>(QStringLiteral("MenuItem7"))->trigger();
        QCOMPARE(terminated.count(), 1);
    }

    // A host that draws no menus (swaybar) asks for one with the item's ContextMenu, a right press here: the
    // tray menu then opens over the window, shown for it, and its items work.
    void aTrayThatDrawsNoMenuAfterAllGetsTheMenuOverTheWindow() {
        Desk desk(true);
        desk.tray.drawsMenusItself = true;
        QVERIFY(desk.start());
        TDravena& w = *desk.window;
        w.close();
        QVERIFY(!w.isVisible());
        // Chooses "Show Little Zelvo" once the menu is up, or gives up after three seconds.
        bool shownWithMenu = false;
        int ticks = 0;
        QTimer chooser;
        connect(&chooser, &QTimer::timeout, this, [&] {
            if (QApplication::activePopupWidget() == w.TrayPopupMenu) {
                shownWithMenu = w.isVisible();
                w.TrayPopupMenu->findChild<QAction*>(QStringLiteral("LittleZelvoMnu"))->trigger();
                w.TrayPopupMenu->close();
            } else if (++ticks > 300) {
                chooser.stop();
            }
        });
        chooser.start(10);
        QVERIFY(desk.tray.click(w.NotifyIcon->IconID(), TrayMouse::RightDown));
        QTRY_VERIFY(shownWithMenu);
        chooser.stop();
        QTRY_VERIFY(w.layouts().IsLittle && w.isVisible());
    }

    void theWaitSleepsUntilSomethingHappens() {
        // An idle wait in the tray can last all day; it must not spin the processor meanwhile.
        Desk desk(false);
        TDravena& w = *desk.window;
        std::clock_t cpuAtWait = 0;
        std::clock_t cpuAtClick = 0;
        WaitDriver driver;
        QVERIFY(driver.run(desk, [&] {
            cpuAtWait = std::clock();
            QTimer::singleShot(400, [&] {
                cpuAtClick = std::clock();
                desk.tray.click(w.NotifyIcon->IconID(), TrayMouse::LeftDown);
            });
        }));
        QVERIFY(!driver.timedOut);
        const double cpuMs = 1000.0 * double(cpuAtClick - cpuAtWait) / CLOCKS_PER_SEC;
        QVERIFY2(cpuMs < 200.0, qPrintable(QStringLiteral("%1 ms of processor time in 400 ms of waiting").arg(cpuMs)));
    }

    void leftOrDoubleClickShowsTheHiddenWindow_data() {
        QTest::addColumn<TrayMouse>("mouse");
        QTest::newRow("left press") << TrayMouse::LeftDown;
        QTest::newRow("double click") << TrayMouse::LeftDoubleClick;
    }
    void leftOrDoubleClickShowsTheHiddenWindow() {
        QFETCH(TrayMouse, mouse);
        Desk desk(true);
        TDravena& w = *desk.window;
        startHidden(desk);
        QCOMPARE(desk.adds(), 1); // no wait, so the icon is added with its menu after the load
        QCOMPARE(w.NotifyIcon->PopupMenu(), w.TrayPopupMenu);
        int menusShown = 0;
        connect(w.TrayPopupMenu, &QMenu::aboutToShow, this, [&] { ++menusShown; });

        QVERIFY(desk.tray.click(w.NotifyIcon->IconID(), mouse));
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), kTimeoutMs);
        QCOMPARE(menusShown, 0);
        QVERIFY(!w.layouts().IsLittle);
    }

    // A tray that goes away leaves no way back to a hidden window: the window comes back by itself, and
    // closing it minimises until a tray is there again. Also while the start-up waits in the tray.
    void aTrayThatGoesAwayGivesTheWindowBack() {
        Desk desk(true);
        TDravena& w = *desk.window;
        startHidden(desk);
        desk.tray.available = false;
        QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), kTimeoutMs);
        w.close();
        QVERIFY(w.isVisible() && w.isMinimized());
        w.PostWakeUp();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), kTimeoutMs);
        desk.tray.available = true;
        w.close();
        QVERIFY(!w.isVisible());

        Desk waiting(false);
        WaitDriver driver;
        QVERIFY(driver.run(waiting, [&] { waiting.tray.available = false; }));
        QVERIFY(!driver.timedOut);
        QTRY_VERIFY_WITH_TIMEOUT(waiting.window->isVisible(), kTimeoutMs);
        QVERIFY(waiting.window->notebookLoaded());
    }

    void trayMenuItems_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("startLittle");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("shown"); // -1: not looked at
        QTest::addColumn<bool>("little");
        QTest::addColumn<bool>("ended");
        QTest::newRow("show Zelvo") << "ViewFormMnu" << false << false << 1 << false << false;
        QTest::newRow("show Zelvo from the compact window") << "ViewFormMnu" << true << false << 1 << false << false;
        QTest::newRow("show Little Zelvo") << "LittleZelvoMnu" << false << false << 1 << true << false;
        // The About box shows the window with it; what it shows is tested with the box.
        QTest::newRow("about") << "AboutTrayMnu" << false << false << -1 << false << false;
        QTest::newRow("exit") << "MenuItem7" << false << false << 0 << false << true;
        QTest::newRow("exit with changes, then cancel") << "MenuItem7" << false << true << 0 << false << false;
    }
    void trayMenuItems() {
        QFETCH(QString, item);
        QFETCH(bool, startLittle);
        QFETCH(bool, changed);
        QFETCH(int, shown);
        QFETCH(bool, little);
        QFETCH(bool, ended);
        Desk desk(true);
        TDravena& w = *desk.window;
        QSignalSpy terminated(&w, &TDravena::terminated);
        QVERIFY(w.FormCreate());
        if (startLittle) {
            w.GoLittle();
            QTRY_VERIFY_WITH_TIMEOUT(w.layouts().IsLittle && w.isVisible(), kTimeoutMs);
        }
        w.close();
        QVERIFY(!w.isVisible());
        w.Changed = changed;

        std::unique_ptr<test::ModalAnswer> question;
        if (changed)
            question = std::make_unique<test::ModalAnswer>(test::kPlain, test::pressButton(QMessageBox::Cancel));
        // Should the About box come up modal, it is closed rather than left to block the test.
        std::unique_ptr<test::ModalAnswer> about;
        if (item == QLatin1String("AboutTrayMnu"))
            about = std::make_unique<test::ModalAnswer>(test::kAboutBox, test::clickChild(QStringLiteral("CloseBtn")));
        MenuAnswer answer(w.TrayPopupMenu, item);
        QVERIFY(desk.tray.click(w.NotifyIcon->IconID(), TrayMouse::RightDown));
        QTRY_VERIFY_WITH_TIMEOUT(answer.done, kTimeoutMs);
        QVERIFY(answer.shown);
        test::WindowFixture::settle(); // the wake-up the item may have posted
        if (question) {
            QVERIFY(question->answered());
            QCOMPARE(question->text(), QStringLiteral("Do you want to save changes?"));
        }

        if (shown >= 0)
            QCOMPARE(w.isVisible(), shown == 1);
        QCOMPARE(w.layouts().IsLittle, little);
        QCOMPARE(terminated.count(), ended ? 1 : 0);
        // Only a completed exit writes the settings; nothing here writes the notebook.
        QCOMPARE(desk.readSettings() != desk.settings, ended);
        QCOMPARE(desk.readData(), desk.notebook);
        if (w.AboutForm)
            w.AboutForm->close();
    }

    void theTrayMenuAsDesigned() {
        Desk desk(true);
        const QMenu* menu = desk.window->TrayPopupMenu;
        QStringList captions;
        for (const QAction* a : menu->actions())
            captions << a->objectName() + QLatin1Char('=') + a->text();
        QCOMPARE(captions, (QStringList{"ViewFormMnu=Show &Zelvo for Windows", "LittleZelvoMnu=Show &Little Zelvo",
                                        "AboutTrayMnu=A&bout", "LockMnu=Loc&k", "MenuItem7=&Exit"}));
        QCOMPARE(menu->defaultAction(), menu->findChild<QAction*>(QStringLiteral("ViewFormMnu")));
    }

    void withoutATrayNothingWaitsAndClosingMinimises() {
        Desk desk(false); // "Show Zelvo at startup" off: with a tray this would wait for a click
        desk.tray.available = false;
        TDravena& w = *desk.window;
        WaitDriver driver;
        QVERIFY(driver.run(desk, {}));
        QVERIFY(!driver.timedOut);
        QVERIFY(w.isVisible());
        QVERIFY(w.notebookLoaded());

        w.close();
        QVERIFY(w.isVisible());
        QVERIFY(w.isMinimized());
        QVERIFY(w.windowState() & Qt::WindowMinimized);
        // A second start or the taskbar brings it back.
        w.PostWakeUp();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isMinimized(), kTimeoutMs);
        QVERIFY(w.isVisible());
    }

    void saveDuringTheWaitWritesNothing() {
        Desk desk(false);
        TDravena& w = *desk.window;
        bool savedDuringWait = true;
        WaitDriver driver;
        QVERIFY(driver.run(desk, [&] {
            // A second start shows the window before the notebook is read.
            w.PostWakeUp();
            QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), kTimeoutMs);
            QVERIFY(test::activate(w));
            // The text area is not a folder yet: nothing can be typed to be lost with the load.
            QVERIFY(!w.Contents()->isEnabled());
            QTest::keyClicks(w.Contents(), "typed while waiting");
            QVERIFY(!w.Changed);
            QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
            w.SaveBtn->click();
            savedDuringWait = w.SaveBtnClick();
            QVERIFY(!w.ShowRequested); // the wake-up alone does not end the wait
            desk.tray.click(w.NotifyIcon->IconID(), TrayMouse::LeftDown);
        }));
        QVERIFY(!driver.timedOut);
        QVERIFY(!savedDuringWait);
        QCOMPARE(desk.readData(), desk.notebook);
        QCOMPARE(w.Folders->count(), 2); // the notebook is read whole after the wait
        QVERIFY(w.Contents()->isEnabled());
        // The window was activated while its text area was disabled: the load gives it the focus.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w.Contents()));

        // Once the notebook is read, the same key saves it.
        w.Contents()->setPlainText(QStringLiteral("Wednesday"));
        QVERIFY(test::activate(w));
        QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!w.saving(), kTimeoutMs); // saved in the background, then landed
        QVERIFY(desk.readData() != desk.notebook);
        QVERIFY(!w.Changed);
    }

    void exitDuringTheWaitEndsTheStartUp() {
        Desk desk(false);
        TDravena& w = *desk.window;
        QSignalSpy terminated(&w, &TDravena::terminated);
        WaitDriver driver;
        const bool started = driver.run(desk, [&] {
            w.PostWakeUp();
            QTRY_VERIFY_WITH_TIMEOUT(w.isVisible(), kTimeoutMs);
            QVERIFY(test::activate(w));
            QTest::keyClick(&w, Qt::Key_X, Qt::AltModifier);
        });
        QVERIFY(!driver.timedOut);
        QVERIFY(!started);
        QCOMPARE(terminated.count(), 1);
        QVERIFY(!w.notebookLoaded());
        QCOMPARE(desk.readData(), desk.notebook);
        // The settings are written, as at every exit; "Show Zelvo at startup" stays off.
        const QByteArray ini = desk.readSettings();
        QVERIFY(ini != desk.settings);
        QVERIFY(ini.contains("Show Zelvo at startup=0"));
    }

    void destroyingTheWindowRemovesTheIcon() {
        Desk desk(true);
        QVERIFY(desk.window->FormCreate());
        const unsigned id = desk.window->NotifyIcon->IconID();
        desk.window.reset();
        QVERIFY(!desk.tray.calls.isEmpty());
        const auto& last = desk.tray.calls.constLast();
        QCOMPARE(last.message, TrayMessage::Delete);
        QCOMPARE(last.data.uID, id);
        QCOMPARE(desk.adds(), 1);
    }
};

QTEST_MAIN(DravenaTrayTest)
#include "dravena_tray_test.moc"
