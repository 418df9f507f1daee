// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find_dlg.h"

#include "ui/design_scale.h"
#include "ui/dialog_support.h"
#include "ui/pictures.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo::ui {

namespace {

// The form's designed client area.
constexpr QSize kDesignSize(453, 110);

} // namespace

TFindDlg::TFindDlg(QWidget* parent)
    : QDialog(parent, closeBoxOnlyFlags() | Qt::WindowStaysOnTopHint),
      Label1(new QLabel(QStringLiteral("Fi&nd what:"), this)), TextToFind(new QLineEdit(this)),
      AllFoldersChk(new QCheckBox(QStringLiteral("Search in &all folders"), this)),
      WholeWordsChk(new QCheckBox(QStringLiteral("&Whole words only"), this)),
      CaseSensetiveChk(new QCheckBox(QStringLiteral("&Case sensetive"), this)),
      FindBtn(new QPushButton(Glyph("findnext"), QStringLiteral("&Find Next"), this)),
      CloseBtn(new QPushButton(Glyph("close"), QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Find text"));
    setModal(false);
    QFont sans = font();
    sans.setStyleHint(QFont::SansSerif);
    sans.setFamilies({QStringLiteral("Sans Serif")});
    setFont(sans);

    Label1->setObjectName(QStringLiteral("Label1"));
    TextToFind->setObjectName(QStringLiteral("TextToFind"));
    AllFoldersChk->setObjectName(QStringLiteral("AllFoldersChk"));
    WholeWordsChk->setObjectName(QStringLiteral("WholeWordsChk"));
    CaseSensetiveChk->setObjectName(QStringLiteral("CaseSensetiveChk"));
    FindBtn->setObjectName(QStringLiteral("FindBtn"));
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));

    Label1->setBuddy(TextToFind);
    TextToFind->setToolTip(QStringLiteral("Type in this field the text you want to search for"));
    TextToFind->setMaxLength(std::numeric_limits<int>::max());
    AllFoldersChk->setToolTip(
        QStringLiteral("Check this if you want to search in all existing folders but not only in current folder"));
    WholeWordsChk->setToolTip(QStringLiteral("This option allows you to find whole words or parts of words"));
    CaseSensetiveChk->setToolTip(QStringLiteral("Specify here if you want case sensetive or noncase sensetive search"));
    FindBtn->setToolTip(QStringLiteral("Find the specifyed text according to slected options"));
    FindBtn->setDefault(true);
    FindBtn->setEnabled(false);
    CloseBtn->setToolTip(QStringLiteral("Close find dialog"));

    auto* textRow = new QHBoxLayout;
    textRow->addWidget(Label1);
    textRow->addWidget(TextToFind, 1);
    auto* optionRow = new QHBoxLayout;
    optionRow->addWidget(AllFoldersChk);
    optionRow->addStretch();
    optionRow->addWidget(WholeWordsChk);
    optionRow->addStretch();
    optionRow->addWidget(CaseSensetiveChk);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(FindBtn);
    buttonRow->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    layout->addLayout(textRow);
    layout->addLayout(optionRow);
    layout->addStretch();
    layout->addLayout(buttonRow);

    setTabOrder(TextToFind, AllFoldersChk);
    setTabOrder(AllFoldersChk, WholeWordsChk);
    setTabOrder(WholeWordsChk, CaseSensetiveChk);
    setTabOrder(CaseSensetiveChk, FindBtn);
    setTabOrder(FindBtn, CloseBtn);

    // The designed size on this screen, grown where this platform's controls need more room.
    setFixedSize(DesignScale(this)(kDesignSize).expandedTo(layout->minimumSize()));

    connect(TextToFind, &QLineEdit::textChanged, this, &TFindDlg::TextToFindChange);
    connect(FindBtn, &QPushButton::clicked, this, &TFindDlg::FindBtnClick);
    connect(CloseBtn, &QPushButton::clicked, this, &TFindDlg::CloseBtnClick);
    TextToFind->setFocus();
}

QPoint TFindDlg::FirstPlacement(int captionHeight, int contentsTopInClient, int mainWindowTop, QSize dialogOuter,
                                QSize screen) {
    int top = captionHeight + contentsTopInClient + mainWindowTop - dialogOuter.height();
    if (top <= 0)
        top = screen.height() / 2 - dialogOuter.height();
    return {(screen.width() - dialogOuter.width()) / 2, top};
}

void TFindDlg::PlaceFirst(int captionHeight, int contentsTopInClient, int mainWindowTop, const QRect& area) {
    // Before the first showing the window system has not framed the dialog yet; its caption is then taken
    // to be as high as the main window's.
    const int frameExtra = frameGeometry().height() - height();
    const QSize outer(frameGeometry().width(), height() + (frameExtra > 0 ? frameExtra : captionHeight));
    move(area.topLeft() +
         FirstPlacement(captionHeight, contentsTopInClient, mainWindowTop - area.top(), outer, area.size()));
}

void TFindDlg::FormActivate() {
    activateTextToFind();
    TextToFindChange();
}

void TFindDlg::TextToFindChange() { FindBtn->setEnabled(!TextToFind->text().isEmpty()); }

void TFindDlg::FindBtnClick() {
    if (OnFindNext)
        OnFindNext();
    activateTextToFind();
}

void TFindDlg::CloseBtnClick() { close(); }

bool TFindDlg::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

void TFindDlg::activateTextToFind() {
    // Coming back to the field selects its text, so a new search text simply replaces the old one.
    if (!TextToFind->hasFocus()) {
        TextToFind->setFocus(Qt::OtherFocusReason);
        TextToFind->selectAll();
    }
}

} // namespace zelvo::ui
