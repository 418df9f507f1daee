// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/dialog_support.h"

#include <QByteArray>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::ui {

// The password prompt. exec() gives mrOk, mrCancel (Exit, Escape, close box) or mrOpen ("Open/create data
// file"). The typed password is read with password() and never shown.
class TCheckPassDlg : public FixedDialog {
    Q_OBJECT
public:
    explicit TCheckPassDlg(QWidget* parent = nullptr);
    ~TCheckPassDlg() override; // wipes what was typed

    // The prompt shown while another data file is being opened: no Open button, and Cancel instead of Exit.
    void SetNested();
    // Ready for another attempt: the field empty and focused.
    void Reset();
    QByteArray password() const;

    void PassChange();

    QLabel* Label1;
    QLineEdit* Pass;
    QPushButton* OkBtn;
    QPushButton* Open_Create_FileBtn;
    QPushButton* CancelBtn;
};

} // namespace zelvo::ui
