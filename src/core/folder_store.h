// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace zelvo::core {

// The notebook in memory, most recently used folder first. Each item is a folder name and its text
// (stored bytes: UTF-8, CR LF); no text yet means an empty page. Names need not be unique: folders are
// told apart by their position. The current folder is always item 0.
class FolderStore {
public:
    using Text = std::optional<QByteArray>;

    int count() const { return static_cast<int>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const QString& name(int i) const { return at(i).name; }
    const Text& text(int i) const { return at(i).text; }
    // The position of the first folder named `name` (in list order), or -1.
    int indexOf(const QString& name) const;

    // A name that goes is wiped: a folder's name is a note too.
    void setName(int i, QString name);
    void setText(int i, Text text) { at(i).text = std::move(text); }
    void insert(int i, QString name, Text text);
    void append(QString name, Text text) { insert(count(), std::move(name), std::move(text)); }
    void remove(int i);
    void clear();

    // Folder i becomes the most recently used: it moves to the top with its text, and the folders that
    // stood above it move down by one place.
    void moveToFront(int i);
    // The least recently used folder, the last one; -1 when there is none.
    int leastRecent() const { return count() - 1; }

    // Every folder in list order, as the notebook file stores them (no text = empty text).
    Folders toFolders() const;
    // Replaces the list by the folders of a file, in file order.
    void assign(const Folders& folders);

private:
    struct Item {
        QString name;
        Text text;
    };
    Item& at(int i) { return m_items.at(static_cast<size_t>(i)); }
    const Item& at(int i) const { return m_items.at(static_cast<size_t>(i)); }

    std::vector<Item> m_items;
};

} // namespace zelvo::core
