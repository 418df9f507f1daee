#pragma once

#include "ui/dialog_support.h"

#include <QByteArray>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelvo::ui {

// The change-password dialog. exec() gives mrOk (Confirm) or mrCancel; the new password is newPassword().
class TNewPassDlg : public FixedDialog {
public:
    explicit TNewPassDlg(QWidget* parent = nullptr);

    // Sets the dialog up for the password in force (empty when the notebook has none): with one, the
    // current password must be typed; without, the field reads "(no password)" and cannot be edited.
    void Prepare(const QByteArray& oldPassword);
    QByteArray newPassword() const;

    void UpdateChangeBtn();
    void CurPassChange();
    void NewPassChange();
    void ReNewPassChange();
    void FormActivate();

    QByteArray OldPassword;

    QLabel* Label2;
    QLineEdit* CurPass;
    QLabel* Label1;
    QLineEdit* NewPass;
    QLabel* Label3;
    QLineEdit* ReNewPass;
    QPushButton* ChangeBtn;
    QPushButton* CancelBtn;

protected:
    bool event(QEvent* e) override;
};

} // namespace zelvo::ui
