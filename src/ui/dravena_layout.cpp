// The settings file and the two window layouts (the full window and the compact "Little Zelvo").
#include "core/profile_file.h"
#include "core/settings.h"
#include "platform/screen_info.h"
#include "ui/contents_edit.h"
#include "ui/dravena.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace zelvo::ui {

namespace {

const QString kLittleTitle = QStringLiteral("Little Zelvo");
const QString kFoldersHint = QStringLiteral("List of folders");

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

QString TDravena::settingsPath() const { return ProgramDir + QStringLiteral("Zelvo.ini"); }

void TDravena::LoadSettings() {
    // Centred on the screen; the compact window in the bottom right corner, beside the panel.
    const QRect screen = m_screen->screenGeometry();
    move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
    const QRect taskbar = m_screen->taskbarRect();
    const int littleWidth = width() / 3;
    const int littleHeight = height() * 2 / 3;
    const core::Settings::Defaults defaults{
        .dataFileName = DataFileName,
        .bigTop = y(),
        .bigLeft = x(),
        .littleTop = taskbar.top() > 0 ? taskbar.top() - littleHeight : screen.height() - littleHeight,
        .littleLeft = taskbar.left() > 0 ? taskbar.left() - littleWidth : screen.width() - littleWidth,
        .littleWidth = littleWidth,
        .littleHeight = littleHeight};
    SaveBigLayout();

    const core::Settings settings = core::Settings::load(core::ProfileFile(settingsPath()), defaults);
    DataFileName = settings.dataFileName;
    IsLittle = settings.isLittle;
    m_showAtStartup = settings.showAtStartup;
    ShowAtStartupMnu1->setChecked(m_showAtStartup);
    ShowAtStartupMnu2->setChecked(m_showAtStartup);
    BigRazmeri.FormTop = settings.bigTop;
    BigRazmeri.FormLeft = settings.bigLeft;
    BigRazmeri.OnTop = settings.bigOnTop;
    LittleTop = settings.littleTop;
    LittleLeft = settings.littleLeft;
    LittleWidth = settings.littleWidth;
    LittleHeight = settings.littleHeight;
    LittleOnTop = settings.littleOnTop;
}

std::optional<core::FileError> TDravena::SaveSettings() {
    if (IsLittle)
        SaveLittleLayout();
    else
        SaveBigLayout();
    const core::Settings settings{.dataFileName = DataFileName,
                                  .isLittle = IsLittle,
                                  .showAtStartup = ShowAtStartupMnu1->isChecked(),
                                  .bigTop = BigRazmeri.FormTop,
                                  .bigLeft = BigRazmeri.FormLeft,
                                  .bigOnTop = BigRazmeri.OnTop,
                                  .littleTop = LittleTop,
                                  .littleLeft = LittleLeft,
                                  .littleWidth = LittleWidth,
                                  .littleHeight = LittleHeight,
                                  .littleOnTop = LittleOnTop};
    core::ProfileFile ini(settingsPath());
    return settings.save(ini);
}

void TDravena::ShowAtStartupMnu1Click() {
    m_showAtStartup = !m_showAtStartup;
    ShowAtStartupMnu1->setChecked(m_showAtStartup);
    ShowAtStartupMnu2->setChecked(m_showAtStartup);
}

void TDravena::SetOnTop(bool flag) {
    m_onTop = flag;
    AlwaysOnTopMnu->setChecked(flag);
    AlwaysOnTopMnu2->setChecked(flag);
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == flag)
        return;
    // Changing a window flag hides a shown window: show it again where it was, without activating it.
    const bool visible = isVisible();
    const QPoint at = pos();
    m_changingFlags = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, flag);
    if (visible) {
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        move(at);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
    m_changingFlags = false;
}

void TDravena::AlwaysOnTopMnuClick() { SetOnTop(!m_onTop); }

void TDravena::SaveBigLayout() {
    BigRazmeri.OnTop = AlwaysOnTopMnu->isChecked();
    BigRazmeri.FormCaption = windowTitle();
    BigRazmeri.TextFont = Contents->font();
    // Where the desktop does not say where the window is, x() and y() are not its place: keep the stored one.
    if (m_screen->placesWindowsAsAsked()) {
        BigRazmeri.FormLeft = x();
        BigRazmeri.FormTop = y();
    }
    BigRazmeri.FormWidth = width();
    BigRazmeri.FormHeight = height();
    BigRazmeri.FoldersLeft = Folders->x();
    BigRazmeri.FoldersTop = Folders->y();
    BigRazmeri.FoldersWidth = Folders->width();
    BigRazmeri.ContentsLeft = Contents->x();
    BigRazmeri.ContentsTop = Contents->y();
    BigRazmeri.ContentsWidth = Contents->width();
    BigRazmeri.ContentsHeight = Contents->height();
}

void TDravena::SaveLittleLayout() {
    LittleOnTop = AlwaysOnTopMnu->isChecked();
    if (m_screen->placesWindowsAsAsked()) {
        LittleTop = y();
        LittleLeft = x();
    }
    LittleWidth = width();
    LittleHeight = height();
}

QList<QWidget*> TDravena::fullWindowControls() const {
    return {FolderLabel, AddBtn, NameEditBtn, DeleteBtn, FindBtn, SaveBtn, PasswordBtn, AboutBtn, QuitBtn};
}

void TDravena::ApplyLittleLayout() {
    hide();
    Folders->setFont(QuitBtn->font());
    Contents->setFont(QuitBtn->font());
    setWindowTitle(kLittleTitle);
    Folders->move(0, 0);
    Contents->move(0, Folders->height() + 1);
    setBackground(Folders, QColor(0, 255, 255));
    setBackground(Contents, QColor(0, 255, 255));
    if (!m_screen->placesWindowsAsAsked())
        Folders->setToolTip(kFoldersHint + QStringLiteral("\nThis desktop does not let Zelvo keep Little Zelvo on "
                                                          "top of other windows or in its corner."));
    setMinimumSize(120, 150);
    setMaximumSize(450, QWIDGETSIZE_MAX);
    move(LittleLeft, LittleTop);
    resize(LittleWidth, LittleHeight);
    SetOnTop(LittleOnTop);
    if (!m_systemMenu.contains(SC_SIZE))
        m_systemMenu.insert(1, {SC_SIZE, QStringLiteral("&Resize window")});
    for (QAction* a : {FoldersMnuLine, AddFolderMnu, EditFolderMnu, DeleteFolderMnu})
        a->setVisible(true);
    LittleBigZelvoMnu1->setText(QStringLiteral("Show Zelvo for &Windows"));
    LittleBigZelvoMnu2->setText(QStringLiteral("Show Zelvo for &Windows"));
    for (QWidget* w : fullWindowControls())
        w->hide();
    FormResize();
}

void TDravena::ApplyBigLayout() {
    hide();
    setWindowTitle(BigRazmeri.FormCaption);
    Folders->setFont(BigRazmeri.TextFont);
    Contents->setFont(BigRazmeri.TextFont);
    // The full window keeps its designed size.
    setMinimumSize(BigRazmeri.FormWidth, BigRazmeri.FormHeight);
    setMaximumSize(BigRazmeri.FormWidth, BigRazmeri.FormHeight);
    move(BigRazmeri.FormLeft, BigRazmeri.FormTop);
    resize(BigRazmeri.FormWidth, BigRazmeri.FormHeight);
    Folders->setGeometry(BigRazmeri.FoldersLeft, BigRazmeri.FoldersTop, BigRazmeri.FoldersWidth, Folders->height());
    Contents->setGeometry(BigRazmeri.ContentsLeft, BigRazmeri.ContentsTop, BigRazmeri.ContentsWidth,
                          BigRazmeri.ContentsHeight);
    SetOnTop(BigRazmeri.OnTop);
    m_systemMenu.deleteByCommand(SC_SIZE);
    for (QAction* a : {FoldersMnuLine, AddFolderMnu, EditFolderMnu, DeleteFolderMnu})
        a->setVisible(false);
    setBackground(Folders, Qt::white);
    setBackground(Contents, Qt::white);
    Folders->setToolTip(kFoldersHint);
    for (QWidget* w : fullWindowControls())
        w->show();
    LittleBigZelvoMnu1->setText(QStringLiteral("Show Little Zelvo"));
    LittleBigZelvoMnu2->setText(QStringLiteral("Show &Little Zelvo"));
}

void TDravena::GoLittle() {
    PostWakeUp(); // handled after the switch: shows the window, also one hidden in the tray
    if (IsLittle)
        return;
    IsLittle = true;
    SaveBigLayout();
    ApplyLittleLayout();
}

void TDravena::GoBig() {
    PostWakeUp();
    if (!IsLittle)
        return;
    IsLittle = false;
    SaveLittleLayout();
    ApplyBigLayout();
}

void TDravena::LittleBigZelvoMnu1Click() {
    if (IsLittle)
        GoBig();
    else
        GoLittle();
}

void TDravena::FormResize() {
    if (!IsLittle)
        return;
    Folders->resize(width(), Folders->height());
    Contents->resize(width(), height() - Folders->height());
}

void TDravena::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    FormResize();
}

} // namespace zelvo::ui
