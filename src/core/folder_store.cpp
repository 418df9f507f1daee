// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/folder_store.h"

#include "core/secure_memory.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <stdexcept>

namespace zelvo::core {

int FolderStore::indexOf(const QString& name) const {
    const auto found =
        std::find_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.name == name; });
    return found == m_items.end() ? -1 : static_cast<int>(found - m_items.begin());
}

void FolderStore::insert(int i, QString name, Text text) {
    if (i < 0 || i > count())
        throw std::out_of_range("FolderStore::insert");
    m_items.insert(m_items.begin() + i, Item{std::move(name), std::move(text)});
}

void FolderStore::setName(int i, QString name) {
    SecureWipe(at(i).name);
    at(i).name = std::move(name);
}

void FolderStore::remove(int i) {
    SecureWipe(at(i).name); // checks the index too
    m_items.erase(m_items.begin() + i);
}

void FolderStore::clear() {
    for (Item& item : m_items)
        SecureWipe(item.name);
    m_items.clear();
}

void FolderStore::moveToFront(int i) {
    at(i);
    std::rotate(m_items.begin(), m_items.begin() + i, m_items.begin() + i + 1);
}

Folders FolderStore::toFolders() const {
    Folders folders;
    folders.reserve(m_items.size());
    for (const Item& item : m_items)
        folders.push_back({NameToStored(item.name), item.text.value_or(QByteArray())});
    return folders;
}

void FolderStore::assign(const Folders& folders) {
    clear();
    m_items.reserve(folders.size());
    for (const Folder& f : folders)
        m_items.push_back({NameToDisplay(f.name), f.text});
}

} // namespace zelvo::core
