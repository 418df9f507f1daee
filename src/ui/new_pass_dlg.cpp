// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/new_pass_dlg.h"

#include "core/notebook_format.h"
#include "ui/dialog_result.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo::ui {

using Kind = core::NotebookFormat::Kind;

TNewPassDlg::TNewPassDlg(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("Change password")),
      Label2(new QLabel(QStringLiteral("Enter current password:"), this)), CurPass(new QLineEdit(this)),
      Label1(new QLabel(QStringLiteral("Enter new password:"), this)), NewPass(new QLineEdit(this)),
      Label3(new QLabel(QStringLiteral("Type again new password:"), this)), ReNewPass(new QLineEdit(this)),
      StrongBox(new QCheckBox(QStringLiteral("&Strong encryption"), this)),
      StrongHint(new QLabel(QStringLiteral("Checked: Argon2id and XChaCha20-Poly1305, which withstand a determined "
                                           "attacker; older versions of Zelvo cannot read the file. Unchecked: the "
                                           "legacy cipher, which keeps casual readers out but is not strong "
                                           "encryption, with passwords of at most 32 bytes."),
                            this)),
      LegacyLength(new QLabel(this)), ChangeBtn(new QPushButton(QStringLiteral("&Confirm"), this)),
      CancelBtn(new QPushButton(QStringLiteral("&Cancel"), this)) {
    Label2->setObjectName(QStringLiteral("Label2"));
    CurPass->setObjectName(QStringLiteral("CurPass"));
    Label1->setObjectName(QStringLiteral("Label1"));
    NewPass->setObjectName(QStringLiteral("NewPass"));
    Label3->setObjectName(QStringLiteral("Label3"));
    ReNewPass->setObjectName(QStringLiteral("ReNewPass"));
    StrongBox->setObjectName(QStringLiteral("StrongBox"));
    StrongHint->setObjectName(QStringLiteral("StrongHint"));
    LegacyLength->setObjectName(QStringLiteral("LegacyLength"));
    ChangeBtn->setObjectName(QStringLiteral("ChangeBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    for (QLineEdit* edit : {CurPass, NewPass, ReNewPass})
        makePasswordField(edit);
    nameField(CurPass, QStringLiteral("Current password"), Label2);
    nameField(NewPass, QStringLiteral("New password"), Label1);
    nameField(ReNewPass, QStringLiteral("New password again"), Label3);
    ChangeBtn->setToolTip(QStringLiteral("Confirm change of the password"));
    ChangeBtn->setDefault(true);
    CancelBtn->setToolTip(QStringLiteral("Cancel password change"));
    StrongBox->setAccessibleName(QStringLiteral("Strong encryption"));
    StrongBox->setAccessibleDescription(StrongHint->text());
    StrongHint->setWordWrap(true);
    StrongHint->setBuddy(StrongBox);
    // As wide as the password fields: the hint wraps below the box instead of widening the dialog.
    StrongHint->setMaximumWidth(CurPass->sizeHint().width() * 3 / 2);
    LegacyLength->setText(core::LegacyPasswordTooLongText() + QStringLiteral(" Check Strong encryption to keep it."));
    LegacyLength->setWordWrap(true);
    LegacyLength->setMaximumWidth(StrongHint->maximumWidth());
    LegacyLength->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ChangeBtn);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (QWidget* w : std::initializer_list<QWidget*>{Label2, CurPass, Label1, NewPass, Label3, ReNewPass, StrongBox,
                                                      StrongHint, LegacyLength})
        layout->addWidget(w);
    layout->addLayout(buttons);

    setTabOrder(CurPass, NewPass);
    setTabOrder(NewPass, ReNewPass);
    setTabOrder(ReNewPass, StrongBox);
    setTabOrder(StrongBox, ChangeBtn);
    setTabOrder(ChangeBtn, CancelBtn);

    connect(CurPass, &QLineEdit::textChanged, this, &TNewPassDlg::CurPassChange);
    connect(NewPass, &QLineEdit::textChanged, this, &TNewPassDlg::NewPassChange);
    connect(ReNewPass, &QLineEdit::textChanged, this, &TNewPassDlg::ReNewPassChange);
    connect(StrongBox, &QCheckBox::toggled, this, &TNewPassDlg::UpdateChangeBtn);
    connect(ChangeBtn, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(CancelBtn, &QPushButton::clicked, this, &TNewPassDlg::reject);
}

TNewPassDlg::~TNewPassDlg() {
    for (QLineEdit* field : {CurPass, NewPass, ReNewPass})
        wipeText(field);
}

void TNewPassDlg::Prepare(QByteArrayView oldPassword, bool strong) {
    StrongBox->setChecked(strong);
    NewPass->clear();
    ReNewPass->clear();
    OldPassword = core::SecretBytes(oldPassword);
    if (!OldPassword.empty()) {
        CurPass->setEnabled(true);
        CurPass->clear();
        CurPass->setFocus();
        CurPass->setEchoMode(QLineEdit::Password);
    } else {
        CurPass->setEnabled(false);
        CurPass->setText(QStringLiteral("(no password)"));
        NewPass->setFocus();
        CurPass->setEchoMode(QLineEdit::Normal);
    }
    UpdateChangeBtn();
}

QByteArray TNewPassDlg::newPassword() const { return NewPass->text().toUtf8(); }

bool TNewPassDlg::strongChosen() const { return StrongBox->isChecked() && !NewPass->text().isEmpty(); }

void TNewPassDlg::UpdateChangeBtn() {
    const bool currentKnown = OldPassword.empty() || CurPass->text().toUtf8() == OldPassword.view();
    // The legacy cipher would use a part of a longer password: it is refused, and the dialog says why.
    const bool tooLong = !StrongBox->isChecked() && newPassword().size() > core::MaxPasswordBytes(Kind::Legacy);
    LegacyLength->setVisible(tooLong);
    ChangeBtn->setEnabled(currentKnown && !tooLong && NewPass->text().toUtf8() == ReNewPass->text().toUtf8());
    // Without a new password the notebook is written plain, in the legacy format.
    StrongBox->setEnabled(!NewPass->text().isEmpty());
    StrongHint->setEnabled(StrongBox->isEnabled());
}

void TNewPassDlg::CurPassChange() { UpdateChangeBtn(); }
void TNewPassDlg::NewPassChange() { UpdateChangeBtn(); }
void TNewPassDlg::ReNewPassChange() { UpdateChangeBtn(); }
void TNewPassDlg::FormActivate() { UpdateChangeBtn(); }

bool TNewPassDlg::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return FixedDialog::event(e);
}

} // namespace zelvo::ui
