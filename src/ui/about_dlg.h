// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace zelvo::platform {
class SoundOutput;
}
namespace zelvo::components {
class TWaveFile;
}

namespace zelvo::ui {

// The About box: product name and version, credits that scroll upwards in an endless loop inside a
// narrow strip, and a short sound kept in the form's stored data, played each time the box activates.
class TAboutDlg : public QDialog {
    Q_OBJECT
public:
    TAboutDlg(QWidget* owner, platform::SoundOutput& sound);

    // The controls, by the names that tests and the main window find them by.
    QFrame* Panel;
    QLabel* ZelvoImage;
    QLabel* ZelvoLbl;
    QLabel* VersionLbl;
    QLabel* WinLbl;
    QLabel* C_Lbl;
    QLabel* SignatureImage;
    QLabel* CreditLbl;
    QLabel* LeftZelvo;
    QLabel* RightZelvo;
    QLabel* DecorImage;
    QFrame* BackgroundPanel;
    QFrame* ScrollPanel;
    QLabel* Label5;
    QLabel* ScrollSignatureImage;
    QPushButton* CloseBtn;
    components::TWaveFile* AboutWave;
    QTimer* ScrollTimer;

    int wrapTop() const { return WrapTop; }

    void FormCreate();
    void FormActivate();
    void FormDeactivate();
    void ScrollTimerTimer();
    void CloseBtnClick();

    // The stored data of the form: the sound component AboutWave.
    static constexpr const char* kStoredForm = ":/zelvo/about/about.form";

protected:
    bool event(QEvent* event) override;

private:
    void buildCredits();

    int WrapTop = 0; // lowest top of ScrollPanel before it starts again from below
};

} // namespace zelvo::ui
