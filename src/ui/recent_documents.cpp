#include "ui/recent_documents.h"

#include <algorithm>

namespace zelvo::ui {

namespace {

bool sameBuffer(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}

} // namespace

std::unique_ptr<QTextDocument> RecentDocuments::take(const QByteArray& stored) {
    const auto it =
        std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return sameBuffer(e.stored, stored); });
    if (it == m_entries.end())
        return nullptr;
    std::unique_ptr<QTextDocument> document = std::move(it->document);
    m_entries.erase(it);
    return document;
}

void RecentDocuments::keep(const QByteArray& stored, std::unique_ptr<QTextDocument> document) {
    if (document->characterCount() > kMaxCharacters)
        return;
    m_entries.insert(m_entries.begin(), Entry{stored, std::move(document)});
    qsizetype characters = 0;
    size_t kept = 0;
    while (kept < m_entries.size() && kept < size_t(kMaxDocuments) &&
           characters + m_entries[kept].document->characterCount() <= kMaxCharacters)
        characters += m_entries[kept++].document->characterCount();
    m_entries.resize(kept);
}

} // namespace zelvo::ui
