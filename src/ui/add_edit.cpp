// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/add_edit.h"

#include "ui/dialog_result.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

namespace zelvo::ui {

TAddEdit::TAddEdit(QWidget* parent)
    : FixedDialog(parent, QStringLiteral("Add/Edit")), FolderName(new QLineEdit(this)),
      OKBtn(new QPushButton(QStringLiteral("&OK "), this)),
      CancelBtn(new QPushButton(QStringLiteral("&Cancel"), this)) {
    FolderName->setObjectName(QStringLiteral("FolderName"));
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));

    QFont bold = FolderName->font();
    bold.setBold(true);
    FolderName->setFont(bold);
    FolderName->setToolTip(QStringLiteral("Enter here folder name"));
    nameField(FolderName, QStringLiteral("Folder name"));
    // A folder name has no length limit of its own; QLineEdit's default maximum is far below it.
    FolderName->setMaxLength(std::numeric_limits<int>::max());
    FolderName->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    OKBtn->setToolTip(QStringLiteral("Confirm new name"));
    OKBtn->setDefault(true);
    CancelBtn->setToolTip(QStringLiteral("Cancel operation"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OKBtn);
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(FolderName);
    layout->addLayout(buttons);

    setTabOrder(FolderName, OKBtn);
    setTabOrder(OKBtn, CancelBtn);

    connect(FolderName, &QLineEdit::textChanged, this, &TAddEdit::FolderNameChange);
    connect(OKBtn, &QPushButton::clicked, this, &TAddEdit::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &TAddEdit::reject);
    FolderName->setFocus();
}

void TAddEdit::PrepareAdd() {
    OKBtn->setEnabled(false);
    FolderName->setFocus();
    setWindowTitle(QStringLiteral("Add new folder"));
    FolderName->clear();
}

void TAddEdit::PrepareRename(const QString& name) {
    FolderName->setFocus();
    setWindowTitle(QStringLiteral("Edit current folder name"));
    FolderName->setText(name);
    // A folder read from a file may have an empty name; it must not be confirmed as it is.
    FolderNameChange();
}

QString TAddEdit::folderName() const { return FolderName->text(); }

void TAddEdit::FolderNameChange() { OKBtn->setEnabled(!FolderName->text().isEmpty()); }

void TAddEdit::accept() {
    if (OKBtn->isEnabled())
        done(mrOk);
}

} // namespace zelvo::ui
