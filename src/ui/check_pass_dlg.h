// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/dialog_support.h"

#include <QByteArray>
#include <functional>
#include <optional>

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

    // A prompt that tries the password while it stays open: OK hands it to `check`, which runs while the
    // event loop goes on and the prompt shows that it works (busy cursor, a line of text); exec() gives
    // mrOk only once `check` gives true. False: the password does not open it (`check` said so), the field
    // is emptied for another try. Cancel, Escape or the close box while it works call `cancel` instead of
    // closing, and `check` then gives nothing: the prompt waits for another password.
    using Check = std::function<std::optional<bool>(const QByteArray& password)>;
    void SetCheck(Check check, std::function<void()> cancel);
    bool working() const { return m_working; }

    void PassChange();
    void reject() override;

    QLabel* Label1;
    QLineEdit* Pass;
    QLabel* Working; // shown while the password is tried
    QPushButton* OkBtn;
    QPushButton* Open_Create_FileBtn;
    QPushButton* CancelBtn;

private:
    void OkBtnClick();
    void ShowWorking(bool working);

    Check m_check;
    std::function<void()> m_cancel;
    bool m_working = false;
};

} // namespace zelvo::ui
