// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file and the two window layouts (the full window and the compact "Little Zelvo").
#include "core/profile_file.h"
#include "core/settings.h"
#include "ui/dravena.h"

#include <QAction>

namespace zelvo::ui {

QString TDravena::settingsPath() const { return ProgramDir + QStringLiteral("Zelvo.ini"); }

void TDravena::LoadSettings() {
    LayoutSwitcher& L = *m_layouts;
    // Centred on the screen; the compact window in the bottom right corner, beside the panel.
    L.placeDefaults();
    SaveBigLayout();
    const core::Settings::Defaults defaults{.dataFileName = DataFileName,
                                            .bigTop = L.BigRazmeri.FormTop,
                                            .bigLeft = L.BigRazmeri.FormLeft,
                                            .littleTop = L.LittleTop,
                                            .littleLeft = L.LittleLeft,
                                            .littleWidth = L.LittleWidth,
                                            .littleHeight = L.LittleHeight};

    const core::Settings settings = core::Settings::load(core::ProfileFile(settingsPath()), defaults);
    DataFileName = settings.dataFileName;
    L.IsLittle = settings.isLittle;
    m_showAtStartup = settings.showAtStartup;
    ShowAtStartupMnu1->setChecked(m_showAtStartup);
    ShowAtStartupMnu2->setChecked(m_showAtStartup);
    L.BigRazmeri.FormTop = settings.bigTop;
    L.BigRazmeri.FormLeft = settings.bigLeft;
    L.BigRazmeri.OnTop = settings.bigOnTop;
    L.LittleTop = settings.littleTop;
    L.LittleLeft = settings.littleLeft;
    L.LittleWidth = settings.littleWidth;
    L.LittleHeight = settings.littleHeight;
    L.LittleOnTop = settings.littleOnTop;
    L.fitToScreen();
    m_idle->setSeconds(settings.lockAfterSeconds);
    m_notebook.setVersionsLimit(settings.versionsLimitBytes());
}

std::optional<core::FileError> TDravena::SaveSettings() {
    const LayoutSwitcher& L = *m_layouts;
    if (L.IsLittle)
        SaveLittleLayout();
    else
        SaveBigLayout();
    const core::Settings settings{.dataFileName = DataFileName,
                                  .isLittle = L.IsLittle,
                                  .showAtStartup = ShowAtStartupMnu1->isChecked(),
                                  .bigTop = L.BigRazmeri.FormTop,
                                  .bigLeft = L.BigRazmeri.FormLeft,
                                  .bigOnTop = L.BigRazmeri.OnTop,
                                  .littleTop = L.LittleTop,
                                  .littleLeft = L.LittleLeft,
                                  .littleWidth = L.LittleWidth,
                                  .littleHeight = L.LittleHeight,
                                  .littleOnTop = L.LittleOnTop};
    core::ProfileFile ini(settingsPath());
    return settings.save(ini);
}

void TDravena::ShowAtStartupMnu1Click() {
    m_showAtStartup = !m_showAtStartup;
    ShowAtStartupMnu1->setChecked(m_showAtStartup);
    ShowAtStartupMnu2->setChecked(m_showAtStartup);
}

void TDravena::GoLittle() {
    PostWakeUp(); // handled after the switch: shows the window, also one hidden in the tray
    m_layouts->GoLittle();
}

void TDravena::GoBig() {
    PostWakeUp();
    m_layouts->GoBig();
}

void TDravena::LittleBigZelvoMnu1Click() {
    if (m_layouts->IsLittle)
        GoBig();
    else
        GoLittle();
}

void TDravena::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    FormResize();
}

} // namespace zelvo::ui
