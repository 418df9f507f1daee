// SPDX-License-Identifier: GPL-3.0-or-later
// What the window does for the desktop it runs on: screen readers (names, roles, labels, a key for every
// button), dark themes, and a desktop that neither reports window positions nor keeps windows on top.
#include "ui/add_edit.h"
#include "ui/check_pass_dlg.h"
#include "ui/dialog_result.h"
#include "ui/help_dlg.h"
#include "ui/new_pass_dlg.h"
#include "ui/pictures.h"
#include "window_fixture.h"

#include "components/notify_icon.h"

#include <QAccessible>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>

using namespace zelvo;
using test::WindowFixture;

namespace {

// The roles of controls a screen reader can name; a plain widget (Client) or no role tells nothing.
bool isControlRole(QAccessible::Role role) {
    switch (role) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Pane:
        return false;
    default:
        return true;
    }
}

// Every shown control of `window` has a control role and a name; the window itself is named by its caption.
void verifyNamedControls(QWidget* window, QAccessible::Role windowRole) {
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
    QVERIFY(top);
    QCOMPARE(top->role(), windowRole);
    QVERIFY(!top->text(QAccessible::Name).isEmpty());
    int controls = 0;
    for (int i = 0; i < top->childCount(); ++i) {
        QAccessibleInterface* child = top->child(i);
        QVERIFY(child);
        if (child->state().invisible)
            continue;
        const QString what = child->object()->objectName();
        QVERIFY2(isControlRole(child->role()), qPrintable(what + " has no control role"));
        QVERIFY2(!child->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what + " has no name"));
        ++controls;
    }
    QVERIFY(controls > 0);
}

} // namespace

class WindowDesktopTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { test::closeLeftoverModals(); }

    void everyControlOfTheMainWindowIsNamed() {
        WindowFixture f;
        f.writeNotebook({{"Diary", "Monday"}});
        QVERIFY(f.start());
        verifyNamedControls(&f.w(), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(f.w().Contents())->text(QAccessible::Name),
                 QStringLiteral("Folder text"));
        QCOMPARE(QAccessible::queryAccessibleInterface(f.w().QuitBtn)->text(QAccessible::Name), QStringLiteral("Exit"));
        QCOMPARE(f.w().FolderLabel->buddy(), static_cast<QWidget*>(f.w().Folders));
        // Compact: the two controls left are still named.
        f.w().GoLittle();
        QTRY_VERIFY(f.w().isVisible() && f.w().layouts().IsLittle);
        verifyNamedControls(&f.w(), QAccessible::Window);
    }

    // What a screen reader hears beyond names: the folder list's value apart from its name, the keys of the
    // buttons whose keys live on hidden menu items, and menu items' keys apart from their names.
    void valuesAndKeysAreReportedApart() {
        WindowFixture f;
        f.writeNotebook({{"Diary", "Monday"}, {"Work", "Tuesday"}});
        QVERIFY(f.start());
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.w().Folders);
        QCOMPARE(list->role(), QAccessible::ComboBox);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Folder"));
        QCOMPARE(list->text(QAccessible::Value), QStringLiteral("Diary"));
        QVERIFY(list->state().expandable);

        const std::pair<QPushButton*, QString> buttons[] = {{f.w().AddBtn, "Alt+A"},
                                                            {f.w().NameEditBtn, "Alt+N"},
                                                            {f.w().DeleteBtn, "Alt+D"},
                                                            {f.w().AboutBtn, "Alt+B"}};
        for (const auto& [button, key] : buttons) {
            QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button);
            QCOMPARE(b->role(), QAccessible::Button);
            QVERIFY(!b->text(QAccessible::Name).contains(u'&'));
            QCOMPARE(b->text(QAccessible::Accelerator), key);
            QAccessibleActionInterface* action = b->actionInterface();
            QVERIFY(action);
            QCOMPARE(action->keyBindingsForAction(QAccessibleActionInterface::pressAction()), QStringList{key});
        }

        QStringList keys;
        for (QMenu* menu : {f.w().ContentsPopupMenu, f.w().FormPopupMenu, f.w().TrayPopupMenu}) {
            QAccessibleInterface* m = QAccessible::queryAccessibleInterface(menu);
            for (int i = 0; i < m->childCount(); ++i) {
                const QString name = m->child(i)->text(QAccessible::Name);
                QVERIFY2(!name.contains(u'\t'), qPrintable(name));
                if (const QString key = m->child(i)->text(QAccessible::Accelerator); !key.isEmpty())
                    keys << name + QLatin1Char('=') + key;
            }
        }
        QVERIFY2(keys.contains(QStringLiteral("Open/create data file=Ctrl+O")), qPrintable(keys.join(u',')));
        QVERIFY2(keys.contains(QStringLiteral("Exit=Alt+X")), qPrintable(keys.join(u',')));
    }

    void everyControlOfTheDialogsIsNamed() {
        ui::TCheckPassDlg prompt;
        prompt.show();
        verifyNamedControls(&prompt, QAccessible::Dialog);
        QCOMPARE(prompt.Label1->buddy(), static_cast<QWidget*>(prompt.Pass));
        QCOMPARE(QAccessible::queryAccessibleInterface(prompt.Pass)->role(), QAccessible::EditableText);

        ui::TNewPassDlg change;
        change.Prepare("old");
        change.show();
        verifyNamedControls(&change, QAccessible::Dialog);
        QCOMPARE(change.Label1->buddy(), static_cast<QWidget*>(change.NewPass));

        ui::TAddEdit folder;
        folder.show();
        verifyNamedControls(&folder, QAccessible::Dialog);

        ui::THelpDlg help(nullptr);
        help.show();
        QCOMPARE(QAccessible::queryAccessibleInterface(help.HelpMemo)->text(QAccessible::Name),
                 QStringLiteral("Keyboard shortcuts"));
    }

    void thePromptsOpenButtonHasAKey() {
        // Ctrl+O, the main window's key for the same command, presses it.
        ui::TCheckPassDlg prompt;
        prompt.show();
        QVERIFY(QTest::qWaitForWindowActive(&prompt));
        QTest::keyClick(&prompt, Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(!prompt.isVisible());
        QCOMPARE(prompt.result(), int(ui::mrOpen));
    }

    void aDarkThemeKeepsTheTextReadable() {
        // A dark theme: light text on dark ground. The text area and the folder list keep their designed light
        // ground, so they must bring their dark text with it.
        const QPalette original = QApplication::palette();
        QPalette dark = original;
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Button, QColor(50, 50, 50));
        for (const auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::HighlightedText})
            dark.setColor(role, QColor(230, 230, 230));
        dark.setColor(QPalette::Highlight, QColor(200, 220, 255));
        QApplication::setPalette(dark);
        const auto lightness = [](const QColor& c) { return c.lightness(); };
        {
            WindowFixture f;
            f.writeNotebook({{"Diary", "Monday"}});
            QVERIFY(f.start());
            for (const bool compact : {false, true}) {
                if (compact) {
                    f.w().GoLittle();
                    QTRY_VERIFY(f.w().layouts().IsLittle);
                }
                for (QWidget* w : {static_cast<QWidget*>(f.w().Contents()), static_cast<QWidget*>(f.w().Folders)}) {
                    const QPalette p = w->palette();
                    const QString what = w->objectName() + (compact ? " (compact)" : "");
                    QVERIFY2(lightness(p.color(QPalette::Base)) - lightness(p.color(QPalette::Text)) > 100,
                             qPrintable(what));
                    QVERIFY2(lightness(p.color(QPalette::Button)) - lightness(p.color(QPalette::ButtonText)) > 100,
                             qPrintable(what));
                    QVERIFY2(lightness(p.color(QPalette::HighlightedText)) - lightness(p.color(QPalette::Highlight)) >
                                 100,
                             qPrintable(what));
                }
            }
        }
        QApplication::setPalette(original);
    }

    void picturesAreDrawnAtTheScreensScale() {
        // On a 2x screen a 16 px glyph is drawn from its source at 32 device pixels, not enlarged from 16.
        WindowFixture f;
        f.writeNotebook({{"Diary", "Monday"}});
        QVERIFY(f.start());
        for (QPushButton* button : {f.w().FindBtn, f.w().SaveBtn, f.w().PasswordBtn, f.w().AboutBtn, f.w().QuitBtn}) {
            const QPixmap sharp = button->icon().pixmap(QSize(16, 16), 2.0);
            QCOMPARE(sharp.size(), QSize(32, 32));
            QCOMPARE(sharp.devicePixelRatio(), 2.0);
            // Drawn, not scaled: the 32 px picture has detail that the 16 px one, enlarged, lacks.
            const QImage enlarged = button->icon().pixmap(QSize(16, 16), 1.0).toImage().scaled(32, 32);
            QVERIFY2(sharp.toImage().convertToFormat(enlarged.format()) != enlarged, qPrintable(button->objectName()));
            QVERIFY(!button->icon().pixmap(QSize(16, 16), 2.0, QIcon::Disabled).isNull());
        }
        // The tray is offered every size from 16 to 64 pixels.
        const QList<QSize> sizes = ui::TrayPicture().availableSizes();
        for (const int size : {16, 22, 24, 32, 48, 64})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        QCOMPARE(f.w().NotifyIcon->CurrentIconHandle().availableSizes(), sizes);
    }

    void aDesktopThatCannotPlaceWindowsKeepsTheStoredPlaces() {
        // Wayland: the window cannot learn where it is, so a run must not write its made-up position.
        WindowFixture f;
        f.screen.placesWindows = false;
        f.writeNotebook({{"Diary", "Monday"}});
        const QByteArray stored = "[Zelvo]\r\nTop=120\r\nLeft=340\r\n[Little Zelvo]\r\nTop=50\r\nLeft=60\r\n";
        f.writeSettings(stored);
        QVERIFY(f.start());
        f.w().move(0, 0); // where such a desktop says the window is
        f.w().GoLittle();
        QTRY_VERIFY(f.w().layouts().IsLittle);
        // Of fixed size at its stored size, which a tiling compositor floats instead of spreading it out.
        const ui::LayoutSwitcher& L = f.w().layouts();
        QCOMPARE(f.w().minimumSize(), f.w().maximumSize());
        QCOMPARE(f.w().frameGeometry().size(), QSize(L.LittleWidth, L.LittleHeight));
        f.w().move(0, 0);
        // The compact window says that it cannot stay on top here.
        QVERIFY(f.w().Folders->toolTip().contains(QStringLiteral("does not let Zelvo keep Little Zelvo on top")));
        f.w().GoBig();
        QTRY_VERIFY(!f.w().layouts().IsLittle);
        QCOMPARE(f.w().Folders->toolTip(), QStringLiteral("List of folders"));
        f.w().QuitBtnClick();
        const QByteArray ini = f.readFile(QStringLiteral("Zelvo.ini"));
        for (const char* key : {"[Zelvo]\r\nTop=120\r\nLeft=340\r\n", "[Little Zelvo]\r\nTop=50\r\nLeft=60\r\n"})
            QVERIFY2(ini.contains(key), ini.constData());
    }

    void aFirstRunOnADesktopThatCannotPlaceWindowsStoresTheCentredWindow() {
        WindowFixture f;
        f.screen.placesWindows = false;
        f.writeNotebook({{"Diary", "Monday"}});
        QVERIFY(f.start());
        const QSize outer = f.w().frameGeometry().size();
        f.w().move(0, 0); // where such a desktop says the window is
        f.w().QuitBtnClick();
        const QByteArray ini = f.readFile(QStringLiteral("Zelvo.ini"));
        const QByteArray centred = "[Zelvo]\r\nTop=" + QByteArray::number((768 - outer.height()) / 2) +
                                   "\r\nLeft=" + QByteArray::number((1024 - outer.width()) / 2) + "\r\n";
        QVERIFY2(ini.contains(centred), ini.constData());
    }
};

QTEST_MAIN(WindowDesktopTest)
#include "window_desktop_test.moc"
