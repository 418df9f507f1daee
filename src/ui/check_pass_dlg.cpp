// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/check_pass_dlg.h"

#include "core/secure_memory.h"
#include "ui/dialog_result.h"
#include "ui/dialog_support.h"
#include "ui/pictures.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelvo::ui {

TCheckPassDlg::TCheckPassDlg(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("Zelvo for windows")),
      Label1(new QLabel(QStringLiteral("Please enter the password:"), this)), Pass(new QLineEdit(this)),
      Working(new QLabel(QStringLiteral("Opening the notebook: deriving its key from the password..."), this)),
      OkBtn(new QPushButton(QStringLiteral("&OK"), this)),
      Open_Create_FileBtn(new QPushButton(Glyph("open"), QStringLiteral("Open/create data file"), this)),
      CancelBtn(new QPushButton(QStringLiteral("&Exit"), this)) {
    Label1->setObjectName(QStringLiteral("Label1"));
    Pass->setObjectName(QStringLiteral("Pass"));
    Working->setObjectName(QStringLiteral("Working"));
    Working->hide();
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    Open_Create_FileBtn->setObjectName(QStringLiteral("Open_Create_FileBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    QFont big = Label1->font();
    if (big.pointSizeF() > 0)
        big.setPointSizeF(big.pointSizeF() * 1.3);
    else
        big.setPixelSize(big.pixelSize() * 13 / 10);
    Label1->setFont(big);

    makePasswordField(Pass);
    nameField(Pass, QStringLiteral("Password"), Label1);
    OkBtn->setToolTip(QStringLiteral("Open the file with the password you typed"));
    OkBtn->setEnabled(false);
    OkBtn->setDefault(true);
    Open_Create_FileBtn->setToolTip(QStringLiteral("Create a new Zelvo database file or load other existing file"));
    Open_Create_FileBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    CancelBtn->setToolTip(QStringLiteral("Exit Zelvo for Windows"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OkBtn);
    buttons->addWidget(Open_Create_FileBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(Label1);
    layout->addWidget(Pass);
    layout->addWidget(Working);
    layout->addLayout(buttons);

    setTabOrder(Pass, OkBtn);
    setTabOrder(OkBtn, Open_Create_FileBtn);
    setTabOrder(Open_Create_FileBtn, CancelBtn);

    connect(Pass, &QLineEdit::textChanged, this, &TCheckPassDlg::PassChange);
    connect(OkBtn, &QPushButton::clicked, this, &TCheckPassDlg::OkBtnClick);
    connect(Open_Create_FileBtn, &QPushButton::clicked, this, [this] { done(mrOpen); });
    connect(CancelBtn, &QPushButton::clicked, this, &TCheckPassDlg::reject);
    Pass->setFocus();
}

void TCheckPassDlg::SetNested() {
    Open_Create_FileBtn->hide();
    CancelBtn->setText(QStringLiteral("&Cancel"));
}

TCheckPassDlg::~TCheckPassDlg() { wipeText(Pass); }

void TCheckPassDlg::Reset() {
    wipeText(Pass);
    Pass->setFocus();
}

QByteArray TCheckPassDlg::password() const { return Pass->text().toUtf8(); }

void TCheckPassDlg::PassChange() { OkBtn->setEnabled(!m_working && !Pass->text().isEmpty()); }

void TCheckPassDlg::SetCheck(Check check, std::function<void()> cancel) {
    m_check = std::move(check);
    m_cancel = std::move(cancel);
}

void TCheckPassDlg::OkBtnClick() {
    if (!m_check) {
        done(mrOk);
        return;
    }
    if (m_working)
        return;
    ShowWorking(true);
    QByteArray typed = password();
    const std::optional<bool> opened = m_check(typed);
    core::SecureWipe(typed); // the session keeps the password it opens
    ShowWorking(false);
    if (opened.value_or(false)) {
        done(mrOk);
        return;
    }
    Reset();
}

void TCheckPassDlg::ShowWorking(bool working) {
    m_working = working;
    setProperty("busy", working); // for the tests, which wait while it works
    Working->setVisible(working);
    Pass->setEnabled(!working);
    Open_Create_FileBtn->setEnabled(!working);
    PassChange();
    if (working)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TCheckPassDlg::reject() {
    if (m_working) { // the derivation is dropped; the prompt stays for another password
        if (m_cancel)
            m_cancel();
        return;
    }
    FixedDialog::reject();
}

} // namespace zelvo::ui
