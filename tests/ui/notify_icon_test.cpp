// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/notify_icon.h"
#include "fakes/fake_tray_shell.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

using namespace zelvo::components;
using namespace zelvo::platform;
using zelvo::test::FakeTrayShell;

namespace {

constexpr unsigned kAllFlags = TrayField::Message | TrayField::Icon | TrayField::Tip;

// A form that counts the tray callbacks that reach it past the components.
class Form : public QWidget {
public:
    QList<unsigned> callbacksSeen;

protected:
    bool event(QEvent* event) override {
        if (event->type() == TNotifyIcon::TrayCallbackMessage())
            callbacksSeen.append(static_cast<TrayCallbackEvent*>(event)->iconId());
        return QWidget::event(event);
    }
};

// Records which events of an icon fired, in order.
struct EventLog {
    QStringList fired;
    void attach(TNotifyIcon& icon) {
        icon.OnLeftClick = [this](QObject*) { fired << QStringLiteral("left"); };
        icon.OnRightClick = [this](QObject*) { fired << QStringLiteral("right"); };
        icon.OnDblClick = [this](QObject*) { fired << QStringLiteral("double"); };
    }
};

QIcon solidIcon(Qt::GlobalColor color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(color);
    return QIcon(pixmap);
}

class LogoFallbackIcon : public TNotifyIcon {
public:
    using TNotifyIcon::TNotifyIcon;
    QIcon logo = solidIcon(Qt::green);

protected:
    QIcon LoadDefaultIcon() const override { return logo; }
};

} // namespace

class NotifyIconTest : public QObject {
    Q_OBJECT

private:
    // The first two components of the process, made before any other test runs.
    std::unique_ptr<Form> m_firstForm;
    FakeTrayShell m_firstShell;
    std::unique_ptr<TNotifyIcon> m_first;
    std::unique_ptr<TNotifyIcon> m_second;

    Form m_form;
    FakeTrayShell m_shell;

    void deliver(unsigned id, TrayMouse mouse) {
        QVERIFY(m_shell.click(id, mouse));
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() {
        m_firstForm = std::make_unique<Form>();
        m_first = std::make_unique<TNotifyIcon>(m_firstForm.get(), m_firstShell);
        m_second = std::make_unique<TNotifyIcon>(m_firstForm.get(), m_firstShell);
    }

    void cleanupTestCase() {
        m_second.reset();
        m_first.reset();
    }

    void cleanup() { m_shell.calls.clear(); }

    void twoIconsOnOneFormEachTakeOnlyTheirOwnId() {
        QCOMPARE(m_first->IconID(), 0u);
        QCOMPARE(m_second->IconID(), 1u);
        EventLog first, second;
        first.attach(*m_first);
        second.attach(*m_second);
        m_first->SetIconVisible(true);
        m_second->SetIconVisible(true);

        auto post = [this](unsigned id, TrayMouse mouse) {
            QCoreApplication::postEvent(m_firstForm.get(),
                                        new TrayCallbackEvent(TNotifyIcon::TrayCallbackMessage(), id, mouse));
            QCoreApplication::processEvents();
        };
        post(0, TrayMouse::LeftDown);
        QCOMPARE(first.fired, QStringList{"left"});
        QVERIFY(second.fired.isEmpty());
        post(1, TrayMouse::LeftDoubleClick);
        QCOMPARE(first.fired, QStringList{"left"});
        QCOMPARE(second.fired, QStringList{"double"});
        // Consumed by the icon it belongs to, so the form saw neither; an id nobody has reaches the form.
        QVERIFY(m_firstForm->callbacksSeen.isEmpty());
        post(7, TrayMouse::LeftDown);
        QCOMPARE(m_firstForm->callbacksSeen, QList<unsigned>{7});
        // Ids belong to components, not to shells or forms: a later one gets the next.
        Form other;
        TNotifyIcon third(&other, m_shell);
        QVERIFY(third.IconID() > m_second->IconID());
    }

    void doubleClickFiresLeftClickThenDoubleClick() {
        TNotifyIcon icon(&m_form, m_shell);
        EventLog log;
        log.attach(icon);
        icon.SetIconVisible(true);
        deliver(icon.IconID(), TrayMouse::LeftDown);
        deliver(icon.IconID(), TrayMouse::LeftDoubleClick);
        QCOMPARE(log.fired, (QStringList{"left", "double"}));
    }

    void otherMouseMessagesFireNothingAndStopAtTheIcon_data() {
        QTest::addColumn<TrayMouse>("mouse");
        QTest::newRow("move") << TrayMouse::Move;
        QTest::newRow("left release") << TrayMouse::LeftUp;
        QTest::newRow("right release") << TrayMouse::RightUp;
        QTest::newRow("right double click") << TrayMouse::RightDoubleClick;
        QTest::newRow("middle press") << TrayMouse::MiddleDown;
    }
    void otherMouseMessagesFireNothingAndStopAtTheIcon() {
        QFETCH(TrayMouse, mouse);
        Form form;
        TNotifyIcon icon(&form, m_shell);
        EventLog log;
        log.attach(icon);
        icon.SetIconVisible(true);
        QVERIFY(m_shell.click(icon.IconID(), mouse));
        QCoreApplication::processEvents();
        QVERIFY(log.fired.isEmpty());
        QVERIFY(form.callbacksSeen.isEmpty());
    }

    void rightClickWithoutMenuBringsTheFormForward() {
        Form form;
        Form elsewhere;
        form.show();
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &elsewhere);

        TNotifyIcon icon(&form, m_shell);
        QList<QObject*> senders;
        icon.OnRightClick = [&](QObject* sender) { senders << sender; };
        icon.SetIconVisible(true);
        deliver(icon.IconID(), TrayMouse::RightDown);
        QCOMPARE(senders, QList<QObject*>{&icon});
        QTRY_COMPARE(QApplication::activeWindow(), &form);
    }

    void rightClickBringsAnOpenDialogForwardAndLeavesAHiddenFormHidden() {
        Form form; // hidden in the tray
        QDialog dialog;
        dialog.setModal(true);
        dialog.show();
        Form elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &elsewhere);

        TNotifyIcon icon(&form, m_shell);
        int fired = 0;
        icon.OnRightClick = [&](QObject*) { ++fired; };
        icon.SetIconVisible(true);
        deliver(icon.IconID(), TrayMouse::RightDown);
        QCOMPARE(fired, 1);
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        QVERIFY(!form.isVisible());
    }

    void rightClickOpensTheMenuAfterTheEvent() {
        Form form;
        form.show();
        QMenu menu;
        menu.addAction(QStringLiteral("Show"));
        TNotifyIcon icon(&form, m_shell);
        QStringList order;
        icon.OnRightClick = [&](QObject*) { order << QStringLiteral("right"); };
        connect(&menu, &QMenu::aboutToShow, this, [&] { order << QStringLiteral("menu"); });
        icon.SetPopupMenu(&menu);
        icon.SetIconVisible(true);

        // Closes the menu once it is up, or gives up after three seconds so the test cannot hang.
        bool seenOpen = false;
        QTimer closer;
        int ticks = 0;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (QApplication::activePopupWidget() == &menu)
                seenOpen = true;
            if (seenOpen || ++ticks > 300)
                menu.close();
        });
        closer.start(10);
        deliver(icon.IconID(), TrayMouse::RightDown);
        closer.stop();
        QVERIFY(seenOpen);
        QCOMPARE(order, (QStringList{"right", "menu"}));
    }

    void aDestroyedMenuIsForgotten() {
        Form form;
        TNotifyIcon icon(&form, m_shell);
        auto menu = std::make_unique<QMenu>();
        icon.SetPopupMenu(menu.get());
        QCOMPARE(icon.PopupMenu(), menu.get());
        menu.reset();
        QCOMPARE(icon.PopupMenu(), nullptr);
        int fired = 0;
        icon.OnRightClick = [&](QObject*) { ++fired; };
        icon.SetIconVisible(true);
        deliver(icon.IconID(), TrayMouse::RightDown);
        QCOMPARE(fired, 1);
    }

    void propertyWritersCallTheShellAsTheTableSays() {
        TNotifyIcon icon(&m_form, m_shell);
        icon.SetHint(QStringLiteral("while hidden"));
        icon.SetIcon(solidIcon(Qt::red));
        icon.SetIconVisible(false);
        QVERIFY(m_shell.calls.isEmpty()); // nothing reaches the shell while the icon is not shown

        icon.SetIconVisible(true);
        icon.SetIconVisible(true);
        QCOMPARE(m_shell.calls.size(), 1);
        QCOMPARE(m_shell.calls[0].message, TrayMessage::Add);
        QCOMPARE(m_shell.calls[0].flags(), kAllFlags);
        QCOMPARE(m_shell.calls[0].data.hWnd, &m_form);
        QCOMPARE(m_shell.calls[0].data.uID, icon.IconID());
        QCOMPARE(m_shell.calls[0].data.uCallbackMessage, int(TNotifyIcon::TrayCallbackMessage()));
        QCOMPARE(m_shell.calls[0].data.tip(), QByteArray("while hidden")); // the stored hint shows with the add

        icon.SetHint(QStringLiteral("while hidden"));
        QCOMPARE(m_shell.calls.size(), 1); // the same text again: no call
        icon.SetHint(QStringLiteral("Zelvo for windows"));
        QCOMPARE(m_shell.calls.size(), 2);
        QCOMPARE(m_shell.calls[1].message, TrayMessage::Modify);
        QCOMPARE(m_shell.calls[1].flags(), TrayField::Tip);
        QCOMPARE(m_shell.calls[1].data.tip(), QByteArray("Zelvo for windows"));

        icon.SetIcon(solidIcon(Qt::blue));
        QCOMPARE(m_shell.calls.size(), 3);
        QCOMPARE(m_shell.calls[2].message, TrayMessage::Modify);
        QCOMPARE(m_shell.calls[2].flags(), TrayField::Icon);

        icon.SetIconVisible(false);
        icon.SetIconVisible(false);
        QCOMPARE(m_shell.calls.size(), 4);
        QCOMPARE(m_shell.calls[3].message, TrayMessage::Delete);
        QCOMPARE(m_shell.calls[3].flags(), kAllFlags);
    }

    void loadedAddsAStoredVisibleIcon() {
        TNotifyIcon icon(&m_form, m_shell);
        icon.BeginLoading();
        icon.SetIconVisible(true); // the writer acts at once, also while loading
        icon.EndLoading();
        QCOMPARE(m_shell.calls.size(), 2);
        QCOMPARE(m_shell.calls[1].message, TrayMessage::Add);
        QCOMPARE(m_shell.calls[1].flags(), kAllFlags);

        TNotifyIcon hidden(&m_form, m_shell);
        hidden.BeginLoading();
        hidden.EndLoading();
        QCOMPARE(m_shell.calls.size(), 2);
    }

    void hintIsCutTo63Bytes_data() {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QByteArray>("tip");
        const QString x63(63, QLatin1Char('x'));
        QTest::newRow("63 whole") << x63 << x63.toLatin1();
        QTest::newRow("64 cut") << x63 + QLatin1Char('y') << x63.toLatin1();
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("up to a NUL") << QStringLiteral("Zelvo") + QChar(0) + QStringLiteral("hidden")
                                     << QByteArray("Zelvo");
        // 62 x and a two-byte letter: the letter would straddle the cut and is left out whole.
        QTest::newRow("no half letter") << QString(62, QLatin1Char('x')) + QStringLiteral("\u00e9")
                                        << QByteArray(62, 'x');
    }
    void hintIsCutTo63Bytes() {
        QFETCH(QString, hint);
        QFETCH(QByteArray, tip);
        TNotifyIcon icon(&m_form, m_shell);
        icon.SetHint(hint);
        icon.SetIconVisible(true);
        QCOMPARE(m_shell.calls.last().data.tip(), tip);
        QCOMPARE(m_shell.calls.last().data.szTip[63], '\0');
        QCOMPARE(icon.Hint(), hint); // the component keeps the whole text
    }

    void anEmptyIconFallsBackToTheDefault() {
        TNotifyIcon icon(&m_form, m_shell);
        QVERIFY(!icon.DefaultIcon().isNull());
        icon.SetIconVisible(true);
        QCOMPARE(m_shell.calls.last().data.hIcon.cacheKey(), icon.DefaultIcon().cacheKey());

        const QIcon red = solidIcon(Qt::red);
        icon.SetIcon(red);
        QCOMPARE(m_shell.calls.last().data.hIcon.cacheKey(), red.cacheKey());
        icon.SetIcon(QIcon(QStringLiteral(":/no/such/picture.png")));
        QCOMPARE(m_shell.calls.last().data.hIcon.cacheKey(), icon.DefaultIcon().cacheKey());

        // A descendant's fallback is the one used.
        LogoFallbackIcon logo(&m_form, m_shell);
        logo.SetIconVisible(true);
        QCOMPARE(m_shell.calls.last().data.hIcon.cacheKey(), logo.logo.cacheKey());
    }

    void destructionRemovesTheIconAndTheFilter() {
        Form form;
        auto icon = std::make_unique<TNotifyIcon>(&form, m_shell);
        const unsigned id = icon->IconID();
        icon->SetIconVisible(true);
        icon.reset();
        QCOMPARE(m_shell.calls.size(), 2);
        QCOMPARE(m_shell.calls[1].message, TrayMessage::Delete);
        QCOMPARE(m_shell.calls[1].data.uID, id);
        QVERIFY(m_shell.click(id, TrayMouse::LeftDown));
        QCoreApplication::processEvents();
        QCOMPARE(form.callbacksSeen, QList<unsigned>{id}); // no filter left to take it

        // A hidden icon is destroyed without a shell call; the form may also take its components with it.
        m_shell.calls.clear();
        auto owner = std::make_unique<Form>();
        auto* owned = new TNotifyIcon(owner.get(), m_shell);
        owned->SetIconVisible(true);
        owner.reset();
        QCOMPARE(m_shell.calls.size(), 2);
        QCOMPARE(m_shell.calls[1].message, TrayMessage::Delete);
    }

    void hideTaskKeepsTheFormOffTheTaskbar() {
        Form form;
        form.show();
        TNotifyIcon icon(&form, m_shell);
        icon.SetHideTask(true);
        QCOMPARE(form.windowType(), Qt::Tool);
        QVERIFY(form.isVisible());
        icon.SetHideTask(false);
        QCOMPARE(form.windowType(), Qt::Window);
        QVERIFY(form.isVisible());

        icon.SetDesigning(true); // in a form designer only the value changes
        icon.SetHideTask(true);
        QVERIFY(icon.HideTask());
        QCOMPARE(form.windowType(), Qt::Window);
        QVERIFY(m_shell.calls.isEmpty());
    }

    void ownerMustBeAForm() {
        QObject plain;
        QWidget child(&m_form);
        QObject* const owners[] = {nullptr, &plain, &child};
        for (QObject* owner : owners) {
            try {
                TNotifyIcon icon(owner, m_shell);
                QFAIL("constructed without a form");
            } catch (const ENotifyIconError& e) {
                QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("The owner must be a top-level widget"));
            }
        }
        QVERIFY(plain.children().isEmpty());
        QVERIFY(m_shell.calls.isEmpty());
    }

    void aFormOfAnotherThreadCannotBeFiltered() {
        QString message;
        QThread* worker = QThread::create([&] {
            try {
                TNotifyIcon icon(&m_form, m_shell);
            } catch (const ENotifyIconError& e) {
                message = QString::fromLatin1(e.what());
            }
        });
        worker->start();
        QVERIFY(worker->wait(5000));
        delete worker;
        QCOMPARE(message, QStringLiteral("Cannot filter the owner's events: it lives on another thread"));
    }

    void theQtShellKeepsOneTrayIconPerOwnerAndId() {
        QtTrayShell shell;
        Form form;
        NotifyIconData data;
        data.hWnd = &form;
        data.uID = 5;
        data.uFlags = TrayField::Message | TrayField::Icon | TrayField::Tip;
        data.uCallbackMessage = TNotifyIcon::TrayCallbackMessage();
        data.hIcon = solidIcon(Qt::red);
        data.setTip("Zelvo for windows");
        QCOMPARE(shell.NotifyIcon(TrayMessage::Add, data), shell.isAvailable());
        QSystemTrayIcon* tray = shell.trayIcon(&form, 5);
        QVERIFY(tray);
        QCOMPARE(tray->toolTip(), QStringLiteral("Zelvo for windows"));
        QVERIFY(!tray->contextMenu());                      // the component opens its menu itself
        QVERIFY(!shell.NotifyIcon(TrayMessage::Add, data)); // a second add of the same icon is refused
        NotifyIconData unknown = data;
        unknown.uID = 6;
        QVERIFY(!shell.NotifyIcon(TrayMessage::Modify, unknown));

        data.uFlags = TrayField::Tip;
        data.setTip("changed");
        QVERIFY(shell.NotifyIcon(TrayMessage::Modify, data));
        QCOMPARE(tray->toolTip(), QStringLiteral("changed"));

        // What the desktop reports becomes the shell's mouse messages, posted to the form; a real double click
        // arrives as a press and then a double click.
        QList<TrayMouse> mouse;
        struct Recorder : QObject {
            QList<TrayMouse>* seen;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == TNotifyIcon::TrayCallbackMessage()) {
                    const auto* callback = static_cast<TrayCallbackEvent*>(event);
                    *seen << callback->mouseMessage();
                    return callback->iconId() == 5;
                }
                return false;
            }
        } recorder;
        recorder.seen = &mouse;
        form.installEventFilter(&recorder);
        Q_EMIT tray->activated(QSystemTrayIcon::Trigger);
        Q_EMIT tray->activated(QSystemTrayIcon::DoubleClick);
        Q_EMIT tray->activated(QSystemTrayIcon::Context);
        Q_EMIT tray->activated(QSystemTrayIcon::Unknown);
        QCoreApplication::processEvents();
        QCOMPARE(mouse, (QList<TrayMouse>{TrayMouse::LeftDown, TrayMouse::LeftDoubleClick, TrayMouse::RightDown}));

        QVERIFY(shell.NotifyIcon(TrayMessage::Delete, data));
        QVERIFY(!shell.trayIcon(&form, 5));
        QVERIFY(!shell.NotifyIcon(TrayMessage::Delete, data));
    }

    void theCallbackTypeIsRegisteredOnce() {
        QCOMPARE(TNotifyIcon::TrayCallbackMessage(), TNotifyIcon::TrayCallbackMessage());
        QCOMPARE(registeredEventType(QString::fromLatin1(TNotifyIcon::kCallbackName)),
                 TNotifyIcon::TrayCallbackMessage());
        QVERIFY(registeredEventType(QStringLiteral("another name")) != TNotifyIcon::TrayCallbackMessage());
        QVERIFY(TNotifyIcon::TrayCallbackMessage() >= QEvent::User);
    }
};

QTEST_MAIN(NotifyIconTest)
#include "notify_icon_test.moc"
