// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/folder_store.h"

#include <QAbstractListModel>
#include <QString>

namespace zelvo::ui {

// The folder store as the folder combo box shows it: every change goes through here so that the list
// follows. The current folder is item 0; its text is out of date while the user edits.
class FolderListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Text = core::FolderStore::Text;

    explicit FolderListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    const core::FolderStore& folders() const { return m_folders; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setName(int i, QString name);
    // Texts are not shown in the list: no signal.
    void setText(int i, Text text) { m_folders.setText(i, std::move(text)); }
    void append(QString name, Text text);
    void remove(int i);
    void clear();
    void moveToFront(int i);
    void assign(const core::Folders& folders);

private:
    core::FolderStore m_folders;
};

} // namespace zelvo::ui
