#include "ui/folder_store.h"

#include "core/text_encoding.h"

namespace zelvo::ui {

int FolderStore::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant FolderStore::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return name(index.row());
    return {};
}

void FolderStore::setName(int i, const QString& name) {
    m_items.at(static_cast<size_t>(i)).name = name;
    const QModelIndex at = index(i);
    Q_EMIT dataChanged(at, at);
}

void FolderStore::append(const QString& name, Text text) { insert(count(), name, std::move(text)); }

void FolderStore::insert(int i, const QString& name, Text text) {
    beginInsertRows({}, i, i);
    m_items.insert(m_items.begin() + i, Item{name, std::move(text)});
    endInsertRows();
}

void FolderStore::remove(int i) {
    beginRemoveRows({}, i, i);
    m_items.erase(m_items.begin() + i);
    endRemoveRows();
}

void FolderStore::clear() {
    beginResetModel();
    m_items.clear();
    endResetModel();
}

core::Folders FolderStore::toFolders() const {
    core::Folders folders;
    folders.reserve(m_items.size());
    for (const Item& item : m_items)
        folders.push_back({core::NameToStored(item.name), item.text.value_or(QByteArray())});
    return folders;
}

void FolderStore::assign(const core::Folders& folders) {
    beginResetModel();
    m_items.clear();
    m_items.reserve(folders.size());
    for (const core::Folder& f : folders)
        m_items.push_back({core::NameToDisplay(f.name), f.text});
    endResetModel();
}

} // namespace zelvo::ui
