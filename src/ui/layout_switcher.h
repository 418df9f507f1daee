// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/window_stacking.h"

#include <QFont>
#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <functional>

#include <optional>

class QAction;
class QComboBox;
class QPushButton;
class QWidget;

namespace zelvo::platform {
class ScreenInfo;
} // namespace zelvo::platform

namespace zelvo::ui {

class SystemMenu;

// The saved layout of the full window. Positions and sizes of the window are those of its outer frame.
struct TZelvoRazmeri {
    QString FormCaption;
    QFont TextFont;
    int FormLeft = 0;
    int FormTop = 0;
    int FormWidth = 0;
    int FormHeight = 0;
    int FoldersLeft = 0;
    int FoldersTop = 0;
    int FoldersWidth = 0;
    int ContentsLeft = 0;
    int ContentsTop = 0;
    int ContentsWidth = 0;
    int ContentsHeight = 0;
    bool OnTop = false;
};

// The main window's two layouts, the full window and the compact "Little Zelvo": what each remembers, how
// each is captured and applied, and the always-on-top switch. Every position and size it keeps is the
// window's outer frame (what the settings file stores), turned into the client area with the frame the
// window manager reports.
class LayoutSwitcher {
public:
    // The parts of the main window the layouts change.
    struct Controls {
        QWidget* window = nullptr;
        QComboBox* Folders = nullptr;
        std::function<QWidget*()> Contents; // the text area shown
        QPushButton* QuitBtn = nullptr;     // its font is the compact window's
        QList<QWidget*> fullWindowOnly;
        QList<QAction*> compactMenuOnly;
        QAction* LittleBigZelvoMnu1 = nullptr;
        QAction* LittleBigZelvoMnu2 = nullptr;
        QAction* AlwaysOnTopMnu = nullptr;
        QAction* AlwaysOnTopMnu2 = nullptr;
        SystemMenu* systemMenu = nullptr;
    };

    LayoutSwitcher(Controls controls, platform::ScreenInfo& screen);

    bool IsLittle = false;
    TZelvoRazmeri BigRazmeri;
    int LittleTop = 0;
    int LittleLeft = 0;
    int LittleWidth = 0;
    int LittleHeight = 0;
    bool LittleOnTop = false;

    // Centres the full window on the screen and computes the compact window's default geometry: a third of
    // the full window's width and two thirds of its height, in the screen's corner beside the panel.
    void placeDefaults();
    // Brings the stored layouts (as the settings gave them) within a screen: sizes clamped to it, and a
    // window that would lie out of reach of every screen goes where placeDefaults() put it.
    void fitToScreen();
    void SaveBigLayout();
    void SaveLittleLayout();
    void ApplyLittleLayout();
    void ApplyBigLayout();
    // Puts the hidden window where the layout in use stores it, as its Apply did: the window system may
    // have moved and sized a window that waited hidden (a start-up waiting in the tray) to its own liking.
    void placeAsStored();
    // The switches; false when that layout is already in use (nothing changes then).
    bool GoLittle();
    bool GoBig();
    void SetOnTop(bool flag);
    bool onTop() const { return m_onTop.isOn(); }
    // The compact window's controls follow its size.
    void FormResize();

    // The window's outer frame now.
    QRect outerGeometry() const;

private:
    QMargins frame() const;
    // The outer frame the layout in use stores.
    QRect storedOuter() const;
    void placeOuter(const QRect& outer, const QMargins& frame);
    // Where the window's outer frame goes with this frame: the compact window keeps the outer geometry asked
    // for, within its outer limits; the full window keeps its designed client size, and its position, or
    // stays centred where it was placed by default.
    QRect fitToFrame(const QRect& asked, const QMargins& frame);
    QPoint centredOnScreen(const QSize& outer) const;
    // The compact window's default geometry for a full window of this outer size.
    void setLittleDefaults(const QSize& big);

    Controls m_c;
    platform::ScreenInfo& m_screen;
    platform::StaysOnTop m_onTop;
    platform::FramePlacement m_placement;
    const QSize m_designedSize;         // the full window's client area
    std::optional<QPoint> m_defaultPos; // where placeDefaults put the full window
    std::optional<QRect> m_littleDefaults;
};

} // namespace zelvo::ui
