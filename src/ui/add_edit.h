// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/dialog_support.h"

class QLineEdit;
class QPushButton;

namespace zelvo::ui {

// The folder-name dialog of the add and rename commands. exec() gives mrOk or mrCancel; an empty name
// can never be confirmed.
class TAddEdit : public FixedDialog {
    Q_OBJECT
public:
    explicit TAddEdit(QWidget* parent = nullptr);

    void PrepareAdd();
    void PrepareRename(const QString& name);
    QString folderName() const;

    void FolderNameChange();
    // Confirms only while OKBtn is enabled, whatever asks for it (the button, Enter, a caller).
    void accept() override;

    QLineEdit* FolderName;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

} // namespace zelvo::ui
