#pragma once

#include <QByteArray>
#include <QTextDocument>
#include <memory>
#include <vector>

namespace zelvo::ui {

// The text area's documents of the folders shown last, each kept with the stored bytes it shows, so
// that going back to one of them swaps its laid-out document in instead of converting and laying out
// the whole text again. A document is found by the very buffer it was made from (or stored into):
// the kept copy shares that buffer, which therefore cannot change or be freed while it is kept, so the
// same buffer means the same bytes. Bounded by a count and by the characters kept.
class RecentDocuments {
public:
    // Each kept document of n characters costs about 2 n bytes of text plus its blocks' records.
    static constexpr int kMaxDocuments = 4;
    static constexpr qsizetype kMaxCharacters = qsizetype(128) << 20;

    // The kept document that shows exactly these bytes, taken out of the store; null if there is none.
    std::unique_ptr<QTextDocument> take(const QByteArray& stored);
    // Keeps a document that shows `stored`, the newest; the oldest ones go past the bounds.
    void keep(const QByteArray& stored, std::unique_ptr<QTextDocument> document);
    void clear() { m_entries.clear(); }
    int count() const { return int(m_entries.size()); }

private:
    struct Entry {
        QByteArray stored;
        std::unique_ptr<QTextDocument> document;
    };
    std::vector<Entry> m_entries; // newest first
};

} // namespace zelvo::ui
