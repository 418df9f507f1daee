// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/secret_bytes.h"
#include "ui/dialog_support.h"

#include <QByteArray>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::ui {

// The change-password dialog. exec() gives mrOk (Confirm) or mrCancel; the new password is newPassword().
class TNewPassDlg : public FixedDialog {
    Q_OBJECT
public:
    explicit TNewPassDlg(QWidget* parent = nullptr);
    ~TNewPassDlg() override; // wipes what was typed

    // Sets the dialog up for the password in force (empty when the notebook has none): with one, the
    // current password must be typed; without, the field reads "(no password)" and cannot be edited.
    // `strong`: the notebook has the strong format (the check box starts checked).
    void Prepare(QByteArrayView oldPassword, bool strong = false);
    QByteArray newPassword() const;
    // Whether the notebook is to be written in the strong format: only with a new password.
    bool strongChosen() const;

    void UpdateChangeBtn();
    void CurPassChange();
    void NewPassChange();
    void ReNewPassChange();
    void FormActivate();

    core::SecretBytes OldPassword; // guarded memory, wiped when the dialog goes

    QLabel* Label2;
    QLineEdit* CurPass;
    QLabel* Label1;
    QLineEdit* NewPass;
    QLabel* Label3;
    QLineEdit* ReNewPass;
    QCheckBox* StrongBox;
    QLabel* StrongHint;
    QLabel* LegacyLength; // shown while a new password is too long for the legacy format
    QPushButton* ChangeBtn;
    QPushButton* CancelBtn;

protected:
    bool event(QEvent* e) override;
};

} // namespace zelvo::ui
