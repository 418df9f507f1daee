// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::ui {

// The modeless, always-on-top Find dialog. It knows nothing of folders: Find Next runs OnFindNext, which
// the main window sets, and the search reads the text and the options from the controls.
class TFindDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFindDlg(QWidget* parent = nullptr);

    // Where the dialog goes when it is shown for the first time: its bottom edge about level with the top
    // of the main window's text area, or, when that leaves no room above, its bottom edge at the middle
    // of the screen; centred horizontally on the screen. Coordinates are relative to the screen.
    static QPoint FirstPlacement(int captionHeight, int contentsTopInClient, int mainWindowTop, QSize dialogOuter,
                                 QSize screen);
    // Moves the dialog by FirstPlacement on `screenArea`; mainWindowTop is the main window's outer top.
    void PlaceFirst(int captionHeight, int contentsTopInClient, int mainWindowTop, const QRect& screenArea);

    void FormActivate();
    void TextToFindChange();
    void FindBtnClick();
    void CloseBtnClick();

    std::function<void()> OnFindNext;

    QLabel* Label1;
    QLineEdit* TextToFind;
    QCheckBox* AllFoldersChk;
    QCheckBox* WholeWordsChk;
    QCheckBox* CaseSensetiveChk;
    QPushButton* FindBtn;
    QPushButton* CloseBtn;

protected:
    bool event(QEvent* e) override;

private:
    void activateTextToFind();
};

} // namespace zelvo::ui
