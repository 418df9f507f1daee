// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file and the two layouts, through the real main window.
#include "core/profile_file.h"
#include "ui/contents_edit.h"
#include "ui/system_menu.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include <climits>

using namespace zelvo;
using namespace zelvo::test;
using ui::TDravena;

namespace {

constexpr int kComputed = INT_MIN; // in a table: the value the window computes when the file has none

const QColor kAqua(0, 255, 255);

QString iniValue(const WindowFixture& rig, const char* section, const char* key) {
    return core::ProfileFile(rig.path(QStringLiteral("Zelvo.ini")))
        .ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<missing>"));
}

// Runs a layout switch the way the user does (the shortcut of the window's menu) and lets the posted
// wake-up show the window again.
void pressShortcut(TDravena& w, Qt::Key key) {
    QTest::keyClick(&w, key, Qt::ControlModifier);
    QCoreApplication::processEvents();
}

bool stayingOnTop(const TDravena& w) { return w.windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

QList<ui::MenuCommand> menuIds(const TDravena& w) {
    QList<ui::MenuCommand> ids;
    for (const ui::SystemMenu::Entry& e : w.systemMenu().entries())
        ids << e.id;
    return ids;
}

} // namespace

class WindowLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { closeLeftoverModals(); }

    void defaultsWithoutFile_data();
    void defaultsWithoutFile();
    void readingRules_data();
    void readingRules();
    void negativePositionsWrittenUnchanged();
    void switchRestoresPositionAndOnTop();
    void compactSizeLimits_data();
    void compactSizeLimits();
    void fullWindowKeepsItsSize();
    void storedCompactSizeIsLimited();
    void storedGeometryOutOfReach_data();
    void storedGeometryOutOfReach();
    void aWindowOnAnotherScreenStaysThere();
    void sizesAndLimitsAreTheOuterFrames();
    void folderCaptionKeepsItsGap();
    void layoutControlsMenusFonts_data();
    void layoutControlsMenusFonts();
    void exitInCompactRestartsCompact();
    void dataFileOfOneRunOpenedByNext();
    void failedSettingsWriteIsReported();
    void showAtStartupToggle_data();
    void showAtStartupToggle();
    void wakeUpShowsHiddenWindowWithoutChangingLayout();
    void hintsShowAfterEveryLayoutSwitch();
};

void WindowLayoutTest::defaultsWithoutFile_data() {
    QTest::addColumn<QRect>("taskbar");
    QTest::addColumn<bool>("aboveOrLeftOfPanel"); // false: the screen's corner
    QTest::newRow("panel at the bottom") << QRect(0, 994, 1280, 30) << true;
    QTest::newRow("panel at the right") << QRect(1240, 0, 40, 1024) << true;
    QTest::newRow("panel at the top") << QRect(0, 0, 1280, 30) << false;
    QTest::newRow("panel at the left") << QRect(0, 0, 40, 1024) << false;
    QTest::newRow("no panel") << QRect() << false;
}

void WindowLayoutTest::defaultsWithoutFile() {
    QFETCH(QRect, taskbar);
    QFETCH(bool, aboveOrLeftOfPanel);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.screen.taskbar = taskbar;
    QVERIFY(rig.restart());
    TDravena& w = rig.w();

    QVERIFY(!w.layouts().IsLittle);
    QCOMPARE(w.windowTitle(), QStringLiteral("Zelvo for Windows"));
    // Positions and sizes are those of the outer frame.
    const int width = w.frameGeometry().width();
    const int height = w.frameGeometry().height();
    QCOMPARE(w.pos(), QPoint((1280 - width) / 2, (1024 - height) / 2));
    QVERIFY(!w.AlwaysOnTopMnu->isChecked());
    QVERIFY(!w.AlwaysOnTopMnu2->isChecked());
    QVERIFY(!stayingOnTop(w));
    QVERIFY(w.ShowAtStartupMnu1->isChecked());
    QVERIFY(w.ShowAtStartupMnu2->isChecked());

    // The compact window: a third of the width, two thirds of the height, in the bottom right corner.
    const int lw = width / 3;
    const int lh = height * 2 / 3;
    int left = 1280 - lw;
    int top = 1024 - lh;
    if (aboveOrLeftOfPanel && taskbar.left() > 0)
        left = taskbar.left() - lw;
    if (aboveOrLeftOfPanel && taskbar.top() > 0)
        top = taskbar.top() - lh;
    pressShortcut(w, Qt::Key_L);
    QVERIFY(w.layouts().IsLittle);
    QVERIFY(w.isVisible());
    QCOMPARE(w.frameGeometry(), QRect(left, top, lw, lh));
    const ui::LayoutSwitcher& L = w.layouts();
    QCOMPARE(QRect(L.LittleLeft, L.LittleTop, L.LittleWidth, L.LittleHeight), QRect(left, top, lw, lh));
    QVERIFY(w.AlwaysOnTopMnu->isChecked());
    QVERIFY(w.AlwaysOnTopMnu2->isChecked());
    QVERIFY(stayingOnTop(w));
}

void WindowLayoutTest::readingRules_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("isLittle");
    QTest::addColumn<int>("bigTop");
    QTest::addColumn<int>("bigLeft");
    QTest::addColumn<bool>("bigOnTop");
    QTest::addColumn<int>("littleTop");
    QTest::addColumn<bool>("littleOnTop");

    const auto form = [](const char* value) {
        return QByteArray("[Zelvo for Windows]\r\nActive zelvo form=") + value + "\r\n";
    };
    QTest::newRow("zelvo") << form("zelvo") << false << kComputed << kComputed << false << kComputed << true;
    QTest::newRow("ZELVO") << form("ZELVO") << false << kComputed << kComputed << false << kComputed << true;
    QTest::newRow("Little Zelvo") << form("Little Zelvo") << true << kComputed << kComputed << false << kComputed
                                  << true;
    QTest::newRow("other text") << form("Big") << true << kComputed << kComputed << false << kComputed << true;
    QTest::newRow("empty value") << form("") << true << kComputed << kComputed << false << kComputed << true;
    QTest::newRow("hexadecimal top") << QByteArray("[Zelvo]\r\nTop=0x64\r\n") << false << 100 << kComputed << false
                                     << kComputed << true;
    QTest::newRow("not a number") << QByteArray("[zelvo]\r\ntop=12abc\r\nLeft = 40 \r\n") << false << kComputed << 40
                                  << false << kComputed << true;
    QTest::newRow("on top 2") << QByteArray("[Zelvo]\r\nAlwaysOnTop=2\r\n") << false << kComputed << kComputed << true
                              << kComputed << true;
    QTest::newRow("compact on top 0")
        << QByteArray("[Zelvo for Windows]\r\nActive zelvo form=Little Zelvo\r\n[Little Zelvo]\r\nAlwaysOnTop=0\r\n")
        << true << kComputed << kComputed << false << kComputed << false;
    QTest::newRow("on top yes") << QByteArray("[Zelvo]\r\nAlwaysOnTop=yes\r\n[Little Zelvo]\r\nAlwaysOnTop=yes\r\n")
                                << false << kComputed << kComputed << false << kComputed << true;
    QTest::newRow("negative positions") << QByteArray("[Zelvo]\r\nTop=-20\r\nLeft=-35\r\n[Little Zelvo]\r\nTop=-7\r\n")
                                        << false << -20 << -35 << false << -7 << true;
}

void WindowLayoutTest::readingRules() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, isLittle);
    QFETCH(int, bigTop);
    QFETCH(int, bigLeft);
    QFETCH(bool, bigOnTop);
    QFETCH(int, littleTop);
    QFETCH(bool, littleOnTop);
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeSettings(ini);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();

    // The full window keeps its designed size in either layout; the defaults are computed from it.
    const QSize full = w.layouts().IsLittle ? QSize(w.layouts().BigRazmeri.FormWidth, w.layouts().BigRazmeri.FormHeight)
                                            : w.frameGeometry().size();
    if (bigTop == kComputed)
        bigTop = (1024 - full.height()) / 2;
    if (bigLeft == kComputed)
        bigLeft = (1280 - full.width()) / 2;
    if (littleTop == kComputed)
        littleTop = 994 - full.height() * 2 / 3;

    QCOMPARE(w.layouts().IsLittle, isLittle);
    QCOMPARE(w.layouts().LittleTop, littleTop);
    QCOMPARE(w.layouts().LittleOnTop, littleOnTop);
    if (isLittle) {
        QCOMPARE(w.windowTitle(), QStringLiteral("Little Zelvo"));
        QCOMPARE(w.y(), littleTop);
        QCOMPARE(w.AlwaysOnTopMnu->isChecked(), littleOnTop);
        QCOMPARE(stayingOnTop(w), littleOnTop);
        pressShortcut(w, Qt::Key_R);
        QVERIFY(!w.layouts().IsLittle);
    }
    QCOMPARE(w.layouts().BigRazmeri.FormTop, bigTop);
    QCOMPARE(w.layouts().BigRazmeri.FormLeft, bigLeft);
    QCOMPARE(w.layouts().BigRazmeri.OnTop, bigOnTop);
    QCOMPARE(w.pos(), QPoint(bigLeft, bigTop));
    QCOMPARE(w.AlwaysOnTopMnu->isChecked(), bigOnTop);
    QCOMPARE(w.AlwaysOnTopMnu2->isChecked(), bigOnTop);
    QCOMPARE(stayingOnTop(w), bigOnTop);
}

// Negative positions of windows partly off the screen, still within reach.
void WindowLayoutTest::negativePositionsWrittenUnchanged() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeSettings("; kept by every write\r\n[Zelvo]\r\nTop=-20\r\nLeft=-35\r\nColour=blue\r\n"
                      "[Little Zelvo]\r\nTop=-7\r\nLeft=-150\r\nSize X=200\r\nSize Y=260\r\n[Other]\r\nx=1\r\n");
    QVERIFY(rig.restart());
    QCOMPARE(quit(rig.w()), QStringList());
    QCOMPARE(iniValue(rig, "Zelvo", "Top"), QStringLiteral("-20"));
    QCOMPARE(iniValue(rig, "Zelvo", "Left"), QStringLiteral("-35"));
    QCOMPARE(iniValue(rig, "Little Zelvo", "Top"), QStringLiteral("-7"));
    QCOMPARE(iniValue(rig, "Little Zelvo", "Left"), QStringLiteral("-150"));
    QCOMPARE(iniValue(rig, "Little Zelvo", "Size X"), QStringLiteral("200"));
    QCOMPARE(iniValue(rig, "Little Zelvo", "Size Y"), QStringLiteral("260"));
    QCOMPARE(iniValue(rig, "Zelvo", "Colour"), QStringLiteral("blue"));
    QCOMPARE(iniValue(rig, "Other", "x"), QStringLiteral("1"));
    QVERIFY(rig.readFile(QStringLiteral("Zelvo.ini")).startsWith("; kept by every write\r\n"));
}

void WindowLayoutTest::switchRestoresPositionAndOnTop() {
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    w.move(100, 50);
    const QSize full = w.size();

    pressShortcut(w, Qt::Key_L); // Ctrl+L
    QVERIFY(w.layouts().IsLittle);
    QVERIFY(w.AlwaysOnTopMnu->isChecked() && w.AlwaysOnTopMnu2->isChecked());
    const QRect before = w.geometry();
    w.AlwaysOnTopMnu2->trigger(); // the compact window's own switch: off
    QCOMPARE(w.geometry(), before);
    QVERIFY(!w.AlwaysOnTopMnu->isChecked() && !w.AlwaysOnTopMnu2->isChecked());
    QVERIFY(!stayingOnTop(w));
    QVERIFY(w.isVisible()); // a change of the switch keeps the window on the screen
    w.move(600, 500);

    w.LittleBigZelvoMnu1->trigger(); // the toggle back to the full window
    QCoreApplication::processEvents();
    QVERIFY(!w.layouts().IsLittle);
    QVERIFY(w.isVisible());
    QCOMPARE(w.pos(), QPoint(100, 50));
    QCOMPARE(w.size(), full);
    QVERIFY(!w.AlwaysOnTopMnu->isChecked() && !w.AlwaysOnTopMnu2->isChecked());
    w.AlwaysOnTopMnu->trigger(); // the full window's switch: on
    QVERIFY(w.AlwaysOnTopMnu->isChecked() && w.AlwaysOnTopMnu2->isChecked());
    QVERIFY(stayingOnTop(w));

    w.LittleBigZelvoMnu2->trigger();
    QCoreApplication::processEvents();
    QVERIFY(w.layouts().IsLittle);
    QCOMPARE(w.pos(), QPoint(600, 500));
    QVERIFY(!w.AlwaysOnTopMnu->isChecked() && !w.AlwaysOnTopMnu2->isChecked());
    QVERIFY(!stayingOnTop(w));

    pressShortcut(w, Qt::Key_R); // Ctrl+R
    QVERIFY(!w.layouts().IsLittle);
    QCOMPARE(w.pos(), QPoint(100, 50));
    QVERIFY(w.AlwaysOnTopMnu->isChecked() && w.AlwaysOnTopMnu2->isChecked());
    QVERIFY(stayingOnTop(w));
}

void WindowLayoutTest::compactSizeLimits_data() {
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<QSize>("got");
    QTest::newRow("too small") << QSize(60, 80) << QSize(120, 150);
    QTest::newRow("smallest") << QSize(120, 150) << QSize(120, 150);
    QTest::newRow("too wide, tall") << QSize(900, 1000) << QSize(450, 1000);
    QTest::newRow("in between") << QSize(300, 400) << QSize(300, 400);
}

void WindowLayoutTest::compactSizeLimits() {
    QFETCH(QSize, asked);
    QFETCH(QSize, got);
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    pressShortcut(w, Qt::Key_L);
    // The limits are the outer window's, as the user drags its frame.
    const QMargins frame = rig.screen.frame;
    w.resize(asked.shrunkBy(frame));
    QCoreApplication::processEvents();
    QCOMPARE(w.frameGeometry().size(), got);
    // The folder list and the text area fill the client area.
    const QSize client = got.shrunkBy(frame);
    QCOMPARE(w.Folders->geometry(), QRect(0, 0, client.width(), w.Folders->height()));
    QCOMPARE(w.Contents()->geometry(),
             QRect(0, w.Folders->height() + 1, client.width(), client.height() - w.Folders->height()));
}

void WindowLayoutTest::storedCompactSizeIsLimited() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeSettings("[Zelvo for Windows]\r\nActive zelvo form=Little Zelvo\r\n"
                      "[Little Zelvo]\r\nTop=10\r\nLeft=20\r\nSize X=1000\r\nSize Y=100\r\n");
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QCOMPARE(w.frameGeometry(), QRect(20, 10, 450, 150));
    QCOMPARE(w.Contents()->size(), QSize(w.width(), w.height() - w.Folders->height()));
    QCOMPARE(quit(w), QStringList());
    QCOMPARE(iniValue(rig, "Little Zelvo", "Size X"), QStringLiteral("450"));
}

void WindowLayoutTest::storedGeometryOutOfReach_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("defaults"); // else: at 20,10, 300 wide and as tall as the screen
    QTest::newRow("full window at the largest left") << QByteArray("[Zelvo]\r\nLeft=2147483647\r\n") << true;
    QTest::newRow("full window at the smallest top") << QByteArray("[Zelvo]\r\nTop=-2147483648\r\n") << true;
    QTest::newRow("compact window at the largest left")
        << QByteArray("[Zelvo for Windows]\r\nActive zelvo form=Little Zelvo\r\n"
                      "[Little Zelvo]\r\nLeft=2147483647\r\nSize X=300\r\n")
        << true;
    QTest::newRow("compact window of the largest height")
        << QByteArray("[Zelvo for Windows]\r\nActive zelvo form=Little Zelvo\r\n"
                      "[Little Zelvo]\r\nTop=10\r\nLeft=20\r\nSize X=300\r\nSize Y=2147483647\r\n")
        << false;
}

// A geometry stored out of reach: the defaults instead, or the size clamped to the screen, and saved so.
void WindowLayoutTest::storedGeometryOutOfReach() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, defaults);
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    const QRect defaultFull = rig.w().frameGeometry();
    pressShortcut(rig.w(), Qt::Key_L);
    const QRect defaultCompact = rig.w().frameGeometry();
    rig.writeSettings(ini);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    const QRect expected = !defaults ? QRect(20, 10, 300, 1024) : (w.layouts().IsLittle ? defaultCompact : defaultFull);
    QCOMPARE(w.frameGeometry(), expected);
    QCOMPARE(quit(w), QStringList());
    const char* section = w.layouts().IsLittle ? "Little Zelvo" : "Zelvo";
    QCOMPARE(iniValue(rig, section, "Left"), QString::number(expected.x()));
    QCOMPARE(iniValue(rig, section, "Top"), QString::number(expected.y()));
    if (w.layouts().IsLittle)
        QCOMPARE(iniValue(rig, section, "Size Y"), QString::number(expected.height()));
}

void WindowLayoutTest::aWindowOnAnotherScreenStaysThere() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.screen.otherScreens = {QRect(1280, 0, 1920, 1080)};
    rig.writeSettings("[Zelvo]\r\nTop=100\r\nLeft=2000\r\n");
    QVERIFY(rig.restart());
    QCOMPARE(rig.w().frameGeometry().topLeft(), QPoint(2000, 100));
}

// With a window manager's frame (a title bar and borders), the stored sizes and the compact window's limits
// are those of the outer window, and a window that did not move is stored where it stands.
void WindowLayoutTest::sizesAndLimitsAreTheOuterFrames() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.screen.frame = QMargins(4, 22, 4, 4);
    rig.screen.taskbar = QRect();
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    const ui::LayoutSwitcher& L = w.layouts();
    const QSize outer = w.size().grownBy(rig.screen.frame);
    QCOMPARE(QSize(L.BigRazmeri.FormWidth, L.BigRazmeri.FormHeight), outer);
    QCOMPARE(w.pos(), QPoint((1280 - outer.width()) / 2, (1024 - outer.height()) / 2));

    // The default compact window fills the screen's corner with its frame, not past it.
    pressShortcut(w, Qt::Key_L);
    const QRect compact(1280 - outer.width() / 3, 1024 - outer.height() * 2 / 3, outer.width() / 3,
                        outer.height() * 2 / 3);
    QCOMPARE(QRect(L.LittleLeft, L.LittleTop, L.LittleWidth, L.LittleHeight), compact);
    QCOMPARE(w.pos(), compact.topLeft());
    QCOMPARE(w.size(), compact.size().shrunkBy(rig.screen.frame));
    QCOMPARE(w.minimumSize(), QSize(120 - 8, 150 - 26));
    QCOMPARE(w.maximumWidth(), 450 - 8);

    // Switching back and forth, the on-top switch and the exit keep both windows where they stand.
    pressShortcut(w, Qt::Key_R);
    w.AlwaysOnTopMnu->trigger();
    pressShortcut(w, Qt::Key_L);
    pressShortcut(w, Qt::Key_R);
    QCOMPARE(quit(w), QStringList());
    const QString top = QString::number((1024 - outer.height()) / 2);
    QCOMPARE(iniValue(rig, "Zelvo", "Top"), top);
    QCOMPARE(iniValue(rig, "Little Zelvo", "Top"), QString::number(compact.top()));
    QCOMPARE(iniValue(rig, "Little Zelvo", "Size X"), QString::number(compact.width()));
    QCOMPARE(iniValue(rig, "Little Zelvo", "Size Y"), QString::number(compact.height()));
    QVERIFY(rig.restart());
    QCOMPARE(quit(rig.w()), QStringList());
    QCOMPARE(iniValue(rig, "Zelvo", "Top"), top);
    QCOMPARE(iniValue(rig, "Little Zelvo", "Size Y"), QString::number(compact.height()));
}

// "Folder:" ends well before the folder list, as designed (8 px at the designed scale).
void WindowLayoutTest::folderCaptionKeepsItsGap() {
    WindowFixture rig;
    QVERIFY(rig.restart());
    const TDravena& w = rig.w();
    const QLabel* label = w.FolderLabel;
    const int textRight = label->x() + label->fontMetrics().horizontalAdvance(label->text());
    QVERIFY2(textRight + 6 <= w.Folders->x(), qPrintable(QString("%1 %2").arg(textRight).arg(w.Folders->x())));
    QVERIFY(label->x() >= 0);
}

void WindowLayoutTest::fullWindowKeepsItsSize() {
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    const QSize designed = w.size();
    const QRect contents = w.Contents()->geometry();
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(w.minimumSize(), designed);
        QCOMPARE(w.maximumSize(), designed);
        w.resize(designed + QSize(100, 100));
        QCOMPARE(w.size(), designed);
        QCOMPARE(w.Contents()->geometry(), contents);
        pressShortcut(w, Qt::Key_L);
        w.resize(300, 300);
        pressShortcut(w, Qt::Key_R);
    }
}

void WindowLayoutTest::layoutControlsMenusFonts_data() {
    QTest::addColumn<int>("switches"); // layout switches after a start in the full window
    for (int n = 0; n <= 4; ++n)
        QTest::addRow("%d switches", n) << n;
}

void WindowLayoutTest::layoutControlsMenusFonts() {
    QFETCH(int, switches);
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    const QFont designed = w.Contents()->font();
    for (int i = 0; i < switches; ++i)
        pressShortcut(w, i % 2 == 0 ? Qt::Key_L : Qt::Key_R);
    const bool compact = switches % 2 == 1;
    QCOMPARE(w.layouts().IsLittle, compact);

    for (QWidget* c : std::initializer_list<QWidget*>{w.FolderLabel, w.AddBtn, w.NameEditBtn, w.DeleteBtn, w.FindBtn,
                                                      w.SaveBtn, w.PasswordBtn, w.AboutBtn, w.QuitBtn})
        QVERIFY2(c->isHidden() == compact, qPrintable(c->objectName()));
    for (QAction* a : {w.FoldersMnuLine, w.AddFolderMnu, w.EditFolderMnu, w.DeleteFolderMnu})
        QVERIFY2(a->isVisible() == compact, qPrintable(a->objectName()));
    QCOMPARE(w.LittleBigZelvoMnu1->text(),
             compact ? QStringLiteral("Show Zelvo for &Windows") : QStringLiteral("Show Little Zelvo"));
    QCOMPARE(w.LittleBigZelvoMnu2->text(),
             compact ? QStringLiteral("Show Zelvo for &Windows") : QStringLiteral("Show &Little Zelvo"));

    const QFont expected = compact ? w.QuitBtn->font() : designed;
    QCOMPARE(w.Folders->font(), expected);
    QCOMPARE(w.Contents()->font(), expected);
    const QColor background = compact ? kAqua : QColor(Qt::white);
    QCOMPARE(w.Folders->palette().color(QPalette::Base), background);
    QCOMPARE(w.Contents()->palette().color(QPalette::Base), background);

    // The system menu: "&Resize window" second in the compact window only, and never twice.
    using ui::MenuCommand;
    QList<MenuCommand> ids{MenuCommand::Move, MenuCommand::MinimizeWindow, MenuCommand::About,
                           MenuCommand::None, MenuCommand::Exit,           MenuCommand::Close};
    if (compact)
        ids.insert(1, ui::MenuCommand::Size);
    QCOMPARE(menuIds(w), ids);
    if (compact)
        QCOMPARE(w.systemMenu().entries().at(1).text, QStringLiteral("&Resize window"));
}

void WindowLayoutTest::exitInCompactRestartsCompact() {
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    pressShortcut(rig.w(), Qt::Key_L);
    rig.w().setGeometry(210, 320, 260, 410);
    QCoreApplication::processEvents();
    const QRect compact = rig.w().geometry();
    QCOMPARE(quit(rig.w()), QStringList());
    QCOMPARE(iniValue(rig, "Zelvo for Windows", "Active zelvo form"), QStringLiteral("Little Zelvo"));

    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QVERIFY(w.layouts().IsLittle);
    QVERIFY(w.isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Little Zelvo"));
    QCOMPARE(w.geometry(), compact);
    QVERIFY(w.AddBtn->isHidden());
    QCOMPARE(menuIds(w).count(ui::MenuCommand::Size), 1);
    QCOMPARE(w.systemMenu().entries().at(1).id, ui::MenuCommand::Size);
    QCOMPARE(w.Contents()->width(), compact.width());
}

void WindowLayoutTest::dataFileOfOneRunOpenedByNext() {
    WindowFixture rig(WindowFixture::Screen::Large);
    rig.writeNotebook({{"first", "one\r\n"}}, "");
    rig.writeNotebook({{"second", "two\r\n"}}, "", QStringLiteral("other.zlv"));
    QVERIFY(rig.restart());
    QCOMPARE(rig.w().store().name(0), QStringLiteral("first"));
    {
        ModalChain chain;
        chain.then(kFileDialog, chooseFile(rig.path(QStringLiteral("other.zlv")))).start();
        rig.w().OpenDataFileMnuClick();
        QVERIFY(chain.finished());
    }
    QCOMPARE(rig.w().DataFileName, QStringLiteral("other.zlv"));
    QCOMPARE(quit(rig.w()), QStringList());
    QCOMPARE(iniValue(rig, "Zelvo for Windows", "Data file"), QStringLiteral("other.zlv"));

    QVERIFY(rig.restart());
    QCOMPARE(rig.w().DataFileName, QStringLiteral("other.zlv"));
    QCOMPARE(rig.w().store().name(0), QStringLiteral("second"));
    QCOMPARE(rig.w().Contents()->toPlainText(), QStringLiteral("two\n"));
}

void WindowLayoutTest::failedSettingsWriteIsReported() {
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(QDir(rig.programDir()).mkdir(QStringLiteral("Zelvo.ini")));
    QVERIFY(rig.restart());
    bool ended = false;
    connect(rig.window.get(), &TDravena::terminated, this, [&] { ended = true; });
    ModalChain chain;
    chain.then(kPlain, pressButton(QMessageBox::Ok)).start();
    rig.w().QuitBtnClick();
    QVERIFY(chain.finished());
    QCOMPARE(chain.titles.at(0), QStringLiteral("Zelvo for Windows"));
    QCOMPARE(chain.texts.at(0), QStringLiteral("Unable to write file ") + rig.programDir() +
                                    QStringLiteral("Zelvo.ini. \n\rCurrent Zelvo settings can not be saved."));
    QVERIFY(ended); // the exit goes on
    QVERIFY(!rig.w().isVisible());
}

void WindowLayoutTest::showAtStartupToggle_data() {
    QTest::addColumn<int>("item");
    QTest::newRow("text area's menu") << 1;
    QTest::newRow("window's menu") << 2;
}

void WindowLayoutTest::showAtStartupToggle() {
    QFETCH(int, item);
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    QAction* toggle = item == 1 ? w.ShowAtStartupMnu1 : w.ShowAtStartupMnu2;
    toggle->trigger();
    QVERIFY(!w.ShowAtStartupMnu1->isChecked());
    QVERIFY(!w.ShowAtStartupMnu2->isChecked());
    QCOMPARE(quit(w), QStringList());
    QCOMPARE(iniValue(rig, "Zelvo for Windows", "Show Zelvo at startup"), QStringLiteral("0"));

    rig.tray.available = false; // no tray to wait in: the window shows, with the marks as stored
    QVERIFY(rig.restart());
    QVERIFY(!rig.w().ShowAtStartupMnu1->isChecked());
    QVERIFY(!rig.w().ShowAtStartupMnu2->isChecked());
    QAction* other = item == 1 ? rig.w().ShowAtStartupMnu2 : rig.w().ShowAtStartupMnu1;
    other->trigger();
    QVERIFY(rig.w().ShowAtStartupMnu1->isChecked());
    QVERIFY(rig.w().ShowAtStartupMnu2->isChecked());
    QCOMPARE(quit(rig.w()), QStringList());
    QCOMPARE(iniValue(rig, "Zelvo for Windows", "Show Zelvo at startup"), QStringLiteral("1"));
}

void WindowLayoutTest::wakeUpShowsHiddenWindowWithoutChangingLayout() {
    WindowFixture rig(WindowFixture::Screen::Large);
    QVERIFY(rig.restart());
    TDravena& w = rig.w();
    pressShortcut(w, Qt::Key_L);
    const QRect compact = w.geometry();
    w.close(); // hides to the tray
    QVERIFY(!w.isVisible());
    w.LittleZelvoMnuClick(); // the tray menu's "Show &Little Zelvo"
    QCoreApplication::processEvents();
    QVERIFY(w.isVisible());
    QVERIFY(w.layouts().IsLittle);
    QCOMPARE(w.geometry(), compact);
}

// The window is hidden and shown again by each switch while the platform's focus stays on it: it must be
// the active window again, or the mouse resting on a control brings up no hint.
void WindowLayoutTest::hintsShowAfterEveryLayoutSwitch() {
    WindowFixture rig;
    QVERIFY(rig.start());
    TDravena& w = rig.w();
    const std::pair<Qt::Key, bool> switches[] = {{Qt::Key_L, true}, {Qt::Key_R, false}, {Qt::Key_L, true}};
    for (const auto& [key, little] : switches) {
        pressShortcut(w, key);
        QCOMPARE(w.layouts().IsLittle, little);
        QTRY_VERIFY(w.isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), &w);
        QTest::mouseMove(w.Folders, w.Folders->rect().center());
        QTRY_VERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().startsWith(QStringLiteral("List of folders")));
        QToolTip::hideText();
        QTRY_VERIFY(!QToolTip::isVisible());
    }
}

QTEST_MAIN(WindowLayoutTest)
#include "window_layout_test.moc"
