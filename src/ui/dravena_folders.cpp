// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's folder commands: add, rename, delete.
#include "ui/add_edit.h"
#include "ui/dialog_result.h"
#include "ui/dravena.h"
#include "ui/folder_list_model.h"
#include "ui/message_boxes.h"

#include <QComboBox>

namespace zelvo::ui {

void TDravena::AddBtnClick() {
    if (!m_loaded)
        return; // the notebook is not read yet: a folder added now would mix with it
    TAddEdit dialog(this);
    dialog.PrepareAdd();
    if (dialog.exec() != mrOk)
        return;
    m_folders->append(dialog.folderName(), std::nullopt);
    Folders->setCurrentIndex(store().count() - 1); // the folder just added
    markChanged();
    EnableButtons();
    FoldersChange();
}

void TDravena::NameEditBtnClick() {
    if (store().isEmpty())
        return;
    TAddEdit dialog(this);
    const int i = std::max(0, Folders->currentIndex());
    dialog.PrepareRename(store().name(i));
    if (dialog.exec() != mrOk)
        return;
    m_folders->setName(i, dialog.folderName());
    markChanged();
    Folders->setCurrentIndex(i);
    FoldersChange();
}

void TDravena::DeleteBtnClick() {
    if (store().isEmpty())
        return;
    if (!confirm(this, QStringLiteral("Do you want to delete current folder with all its information?")))
        return;
    m_folders->remove(std::max(0, Folders->currentIndex()));
    // The text area still holds the deleted folder's text: it must not be stored into another folder.
    CurFolder = -1;
    Folders->setCurrentIndex(0);
    FoldersChange();
    markChanged();
    if (store().isEmpty())
        DiseableButtons();
}

} // namespace zelvo::ui
