// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/contents_edit.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class QWidget;

namespace zelvo::ui {

// The main window's text areas: the one shown, and one for each of the folders shown last (kept, hidden in
// the same place), so that going back to one of them shows its text area again as it was laid out, instead
// of laying its whole text out anew. Only the shown text area is visible and carries the name the window
// gave the first one; a kept one takes the shown one's geometry, font, palette and enabled state when it
// comes back, so the layouts and the commands address the shown one only. A text area is kept while it
// shows a folder's stored bytes unedited (the very buffer, see ContentsEdit::showsStored); the kept ones
// are bounded by a count and by the characters they hold.
class ContentsStack {
public:
    // Each kept text area of n characters costs about 2 n bytes of text plus its blocks' records.
    static constexpr int kMaxKept = 4;
    static constexpr qsizetype kMaxCharacters = qsizetype(128) << 20;

    // Makes the first text area, a child of `window`.
    explicit ContentsStack(QWidget* window);
    // The program ends: no secret copy outlives it.
    ~ContentsStack();
    ContentsStack(const ContentsStack&) = delete;
    ContentsStack& operator=(const ContentsStack&) = delete;

    ContentsEdit* shown() const { return m_shown; }
    // What every text area needs from the window (its handlers, menu keys, accessible name): run for the
    // text areas there are now and for each one made later, before it is shown.
    void setUpAreas(std::function<void(ContentsEdit&)> setUp);

    // A text that is no folder's, as ContentsEdit::showText; the kept text areas are dropped with their texts.
    void showText(const QString& text);
    // A folder's stored bytes (none: an empty page), as ContentsEdit::showStored: a kept text area showing
    // these very bytes comes back; otherwise the shown one is kept, when it can be, and another text area
    // shows them.
    void showStored(const std::optional<QByteArray>& stored);
    // Clears the secret copies of every text area from the clipboard (ContentsEdit::copiesAreSecret).
    void clearSecretClipboard() { m_secretCopies.clearClipboard(); }
    void clearOwnClipboard() { m_secretCopies.clearOwnClipboard(); }

    int keptCount() const { return int(m_kept.size()); }
    // The kept text areas, the one shown last first.
    const std::vector<ContentsEdit*>& kept() const { return m_kept; }

private:
    ContentsEdit* makeArea();
    // Puts `area` in the shown one's place and keeps or empties the one shown before.
    void bringForward(ContentsEdit* area);
    void keep(ContentsEdit* area);
    // An area no longer needed: emptied and kept for the next folder, or deleted.
    void retire(ContentsEdit* area);

    QWidget* m_window;
    SecretCopies m_secretCopies;
    std::function<void(ContentsEdit&)> m_setUp;
    ContentsEdit* m_shown = nullptr;   // owned by the window, as all text areas
    std::vector<ContentsEdit*> m_kept; // the one shown last first
    ContentsEdit* m_spare = nullptr;   // empty and hidden, for the next folder that is not kept
};

} // namespace zelvo::ui
