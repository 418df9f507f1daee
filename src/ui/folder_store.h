#pragma once

#include "core/notebook_file.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace zelvo::ui {

// The notebook in memory, most recently used folder first, shown by the folder combo box.
// Each item is a folder name and its text buffer (stored bytes: UTF-8, CR LF); no buffer yet means an
// empty page. The current folder is always item 0; its buffer is out of date while the user edits.
class FolderStore : public QAbstractListModel {
    Q_OBJECT
public:
    using Text = std::optional<QByteArray>;

    explicit FolderStore(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int count() const { return static_cast<int>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    const QString& name(int i) const { return m_items.at(static_cast<size_t>(i)).name; }
    const Text& text(int i) const { return m_items.at(static_cast<size_t>(i)).text; }

    void setName(int i, const QString& name);
    void setText(int i, Text text) { m_items.at(static_cast<size_t>(i)).text = std::move(text); }
    void append(const QString& name, Text text);
    void insert(int i, const QString& name, Text text);
    void remove(int i);
    void clear();

    // Every folder in list order, as the notebook file stores them (no buffer = empty text).
    core::Folders toFolders() const;
    // Replaces the list by the folders of a file, in file order.
    void assign(const core::Folders& folders);

private:
    struct Item {
        QString name;
        Text text;
    };
    std::vector<Item> m_items;
};

} // namespace zelvo::ui
