// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/folder_list_model.h"

namespace zelvo::ui {

int FolderListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_folders.count(); }

QVariant FolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_folders.count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_folders.name(index.row());
    return {};
}

void FolderListModel::setName(int i, QString name) {
    m_folders.setName(i, std::move(name));
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at);
}

void FolderListModel::append(QString name, Text text) {
    const int i = m_folders.count();
    beginInsertRows({}, i, i);
    m_folders.append(std::move(name), std::move(text));
    endInsertRows();
}

void FolderListModel::remove(int i) {
    beginRemoveRows({}, i, i);
    m_folders.remove(i);
    endRemoveRows();
}

void FolderListModel::clear() {
    beginResetModel();
    m_folders.clear();
    endResetModel();
}

void FolderListModel::moveToFront(int i) {
    if (i == 0)
        return; // already the most recent (Qt refuses a move onto itself)
    beginMoveRows({}, i, i, {}, 0);
    m_folders.moveToFront(i);
    endMoveRows();
}

void FolderListModel::assign(const core::Folders& folders) {
    beginResetModel();
    m_folders.assign(folders);
    endResetModel();
}

} // namespace zelvo::ui
