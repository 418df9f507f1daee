// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/layout_switcher.h"

#include "core/screen_fit.h"
#include "platform/screen_info.h"
#include "ui/system_menu.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace zelvo::ui {

namespace {

const QString kLittleCaption = QStringLiteral("Little Zelvo");
const QString kFoldersHint = QStringLiteral("List of folders");
const QColor kAqua(0, 255, 255);

// The compact window's limits, outer pixels.
constexpr int kLittleMinWidth = 120;
constexpr int kLittleMinHeight = 150;
constexpr int kLittleMaxWidth = 450;

// The designed light background, with the designed dark text and selection on it: a dark theme's light text
// would be unreadable there.
void setBackground(QWidget* w, const QColor& color) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, color);
    p.setColor(QPalette::Button, color);
    for (const QPalette::ColorRole text : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        p.setColor(text, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::Text, Qt::darkGray);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Qt::darkGray);
    p.setColor(QPalette::Highlight, QColor(0, 0, 128));
    p.setColor(QPalette::HighlightedText, Qt::white);
    w->setPalette(p);
}

} // namespace

LayoutSwitcher::LayoutSwitcher(Controls controls, platform::ScreenInfo& screen)
    : m_c(std::move(controls)), m_screen(screen), m_onTop(m_c.window),
      m_placement(m_c.window, [this](const QRect& asked, const QMargins& f) { return fitToFrame(asked, f); }),
      m_designedSize(m_c.window->size()) {}

QMargins LayoutSwitcher::frame() const { return m_screen.frameExtents(m_c.window); }

// A window that stands where it was put is stored as put: the frame the window manager reports may not have
// come yet, and the window is placed again with it when it comes.
QRect LayoutSwitcher::outerGeometry() const {
    if (const std::optional<QRect> standing = m_placement.standing())
        return *standing;
    return platform::WindowFrameGeometry(m_c.window, frame());
}

void LayoutSwitcher::placeOuter(const QRect& outer, const QMargins& f) { m_placement.place(outer, f); }

QRect LayoutSwitcher::storedOuter() const {
    if (IsLittle)
        return {LittleLeft, LittleTop, LittleWidth, LittleHeight};
    return {BigRazmeri.FormLeft, BigRazmeri.FormTop, BigRazmeri.FormWidth, BigRazmeri.FormHeight};
}

void LayoutSwitcher::placeAsStored() { placeOuter(storedOuter(), frame()); }

QRect LayoutSwitcher::fitToFrame(const QRect& asked, const QMargins& f) {
    QWidget* w = m_c.window;
    const QSize frameSize(f.left() + f.right(), f.top() + f.bottom());
    if (IsLittle) {
        const QSize smallest = QSize(kLittleMinWidth, kLittleMinHeight) - frameSize;
        const QSize largest(kLittleMaxWidth - frameSize.width(), QWIDGETSIZE_MAX);
        if (!m_screen.placesWindowsAsAsked()) {
            // A tiling compositor (sway) spreads a resizable window over the whole workspace, and floats one of
            // fixed size: the compact window keeps its stored size there.
            w->setFixedSize(asked.size().shrunkBy(f).expandedTo(smallest).boundedTo(largest));
            return asked;
        }
        w->setMinimumSize(smallest);
        w->setMaximumSize(largest);
        return asked;
    }
    w->setFixedSize(m_designedSize);
    const QSize outer = m_designedSize + frameSize;
    if (asked.topLeft() != m_defaultPos)
        return QRect(asked.topLeft(), outer);
    // Placed by default: centred with the frame it turns out to have, and the compact window's default size
    // follows, unless the settings gave it one.
    if (m_littleDefaults == QRect(LittleLeft, LittleTop, LittleWidth, LittleHeight))
        setLittleDefaults(outer);
    return QRect(centredOnScreen(outer), outer);
}

QPoint LayoutSwitcher::centredOnScreen(const QSize& outer) const {
    const QRect screen = m_screen.screenGeometry();
    return {screen.x() + (screen.width() - outer.width()) / 2, screen.y() + (screen.height() - outer.height()) / 2};
}

void LayoutSwitcher::placeDefaults() {
    const QMargins f = frame();
    const QSize outer = m_designedSize.grownBy(f);
    m_defaultPos = centredOnScreen(outer);
    placeOuter(QRect(*m_defaultPos, outer), f);
    // Kept also where the desktop does not report positions (SaveBigLayout leaves them alone there): a
    // first run stores the centred window, not the top left corner.
    BigRazmeri.FormLeft = m_defaultPos->x();
    BigRazmeri.FormTop = m_defaultPos->y();
    setLittleDefaults(outer);
}

void LayoutSwitcher::fitToScreen() {
    // On the first screen that can show the window: one on another screen than the primary one stays there.
    const QList<QRect> screens = m_screen.screenGeometries();
    const auto fit = [&](const core::StoredGeometry& stored, const QSize& minimum) -> std::optional<QRect> {
        for (const QRect& screen : screens)
            if (const std::optional<QRect> fitted = core::FitToScreen(stored, screen, minimum))
                return fitted;
        return std::nullopt;
    };
    const QSize big(BigRazmeri.FormWidth, BigRazmeri.FormHeight);
    if (!fit({BigRazmeri.FormLeft, BigRazmeri.FormTop, big.width(), big.height()}, big) && m_defaultPos) {
        BigRazmeri.FormLeft = m_defaultPos->x();
        BigRazmeri.FormTop = m_defaultPos->y();
    }
    const QRect little = fit({LittleLeft, LittleTop, LittleWidth, LittleHeight}, {kLittleMinWidth, kLittleMinHeight})
                             .value_or(m_littleDefaults.value_or(QRect()));
    LittleLeft = little.x();
    LittleTop = little.y();
    LittleWidth = little.width();
    LittleHeight = little.height();
}

void LayoutSwitcher::setLittleDefaults(const QSize& big) {
    const QRect screen = m_screen.screenGeometry();
    const QRect taskbar = m_screen.taskbarRect();
    LittleWidth = big.width() / 3;
    LittleHeight = big.height() * 2 / 3;
    LittleLeft = taskbar.left() > 0 ? taskbar.left() - LittleWidth : screen.width() - LittleWidth;
    LittleTop = taskbar.top() > 0 ? taskbar.top() - LittleHeight : screen.height() - LittleHeight;
    m_littleDefaults = QRect(LittleLeft, LittleTop, LittleWidth, LittleHeight);
}

void LayoutSwitcher::SetOnTop(bool flag) {
    m_c.AlwaysOnTopMnu->setChecked(flag);
    m_c.AlwaysOnTopMnu2->setChecked(flag);
    m_onTop.set(flag);
}

void LayoutSwitcher::SaveBigLayout() {
    const QRect outer = outerGeometry();
    BigRazmeri.OnTop = m_c.AlwaysOnTopMnu->isChecked();
    BigRazmeri.FormCaption = m_c.window->windowTitle();
    BigRazmeri.TextFont = m_c.Contents()->font();
    // Where the desktop does not say where the window is, its position is made up: keep the stored one.
    if (m_screen.placesWindowsAsAsked()) {
        BigRazmeri.FormLeft = outer.x();
        BigRazmeri.FormTop = outer.y();
    }
    BigRazmeri.FormWidth = outer.width();
    BigRazmeri.FormHeight = outer.height();
    BigRazmeri.FoldersLeft = m_c.Folders->x();
    BigRazmeri.FoldersTop = m_c.Folders->y();
    BigRazmeri.FoldersWidth = m_c.Folders->width();
    BigRazmeri.ContentsLeft = m_c.Contents()->x();
    BigRazmeri.ContentsTop = m_c.Contents()->y();
    BigRazmeri.ContentsWidth = m_c.Contents()->width();
    BigRazmeri.ContentsHeight = m_c.Contents()->height();
}

void LayoutSwitcher::SaveLittleLayout() {
    const QRect outer = outerGeometry();
    LittleOnTop = m_c.AlwaysOnTopMnu->isChecked();
    if (m_screen.placesWindowsAsAsked()) {
        LittleTop = outer.y();
        LittleLeft = outer.x();
    }
    LittleWidth = outer.width();
    LittleHeight = outer.height();
}

void LayoutSwitcher::ApplyLittleLayout() {
    QWidget* w = m_c.window;
    w->hide();
    m_c.Folders->setFont(m_c.QuitBtn->font());
    m_c.Contents()->setFont(m_c.QuitBtn->font());
    w->setWindowTitle(kLittleCaption);
    m_c.Folders->move(0, 0);
    m_c.Contents()->move(0, m_c.Folders->height() + 1);
    setBackground(m_c.Folders, kAqua);
    setBackground(m_c.Contents(), kAqua);
    if (!m_screen.placesWindowsAsAsked())
        m_c.Folders->setToolTip(kFoldersHint + QStringLiteral("\nThis desktop does not let Zelvo keep Little Zelvo "
                                                              "on top of other windows or in its corner."));
    // The frame is asked for once the window is resizable: the window manager may frame it differently.
    w->setMinimumSize(0, 0);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    placeOuter(storedOuter(), frame());
    SetOnTop(LittleOnTop);
    if (!m_c.systemMenu->contains(MenuCommand::Size))
        m_c.systemMenu->insert(1, {MenuCommand::Size, QStringLiteral("&Resize window")});
    for (QAction* a : m_c.compactMenuOnly)
        a->setVisible(true);
    m_c.LittleBigZelvoMnu1->setText(QStringLiteral("Show Zelvo for &Windows"));
    m_c.LittleBigZelvoMnu2->setText(QStringLiteral("Show Zelvo for &Windows"));
    for (QWidget* c : m_c.fullWindowOnly)
        c->hide();
    FormResize();
}

void LayoutSwitcher::ApplyBigLayout() {
    QWidget* w = m_c.window;
    w->hide();
    w->setWindowTitle(BigRazmeri.FormCaption);
    m_c.Folders->setFont(BigRazmeri.TextFont);
    m_c.Contents()->setFont(BigRazmeri.TextFont);
    // The full window keeps its designed size; its frame is asked for once it is of fixed size.
    w->setFixedSize(m_designedSize);
    placeOuter(storedOuter(), frame());
    m_c.Folders->setGeometry(BigRazmeri.FoldersLeft, BigRazmeri.FoldersTop, BigRazmeri.FoldersWidth,
                             m_c.Folders->height());
    m_c.Contents()->setGeometry(BigRazmeri.ContentsLeft, BigRazmeri.ContentsTop, BigRazmeri.ContentsWidth,
                                BigRazmeri.ContentsHeight);
    SetOnTop(BigRazmeri.OnTop);
    m_c.systemMenu->deleteByCommand(MenuCommand::Size);
    for (QAction* a : m_c.compactMenuOnly)
        a->setVisible(false);
    setBackground(m_c.Folders, Qt::white);
    setBackground(m_c.Contents(), Qt::white);
    m_c.Folders->setToolTip(kFoldersHint);
    for (QWidget* c : m_c.fullWindowOnly)
        c->show();
    m_c.LittleBigZelvoMnu1->setText(QStringLiteral("Show Little Zelvo"));
    m_c.LittleBigZelvoMnu2->setText(QStringLiteral("Show &Little Zelvo"));
}

bool LayoutSwitcher::GoLittle() {
    if (IsLittle)
        return false;
    IsLittle = true;
    SaveBigLayout();
    ApplyLittleLayout();
    return true;
}

bool LayoutSwitcher::GoBig() {
    if (!IsLittle)
        return false;
    IsLittle = false;
    SaveLittleLayout();
    ApplyBigLayout();
    return true;
}

void LayoutSwitcher::FormResize() {
    if (!IsLittle)
        return;
    const int width = m_c.window->width();
    m_c.Folders->resize(width, m_c.Folders->height());
    m_c.Contents()->resize(width, m_c.window->height() - m_c.Folders->height());
}

} // namespace zelvo::ui
