// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <vector>

namespace zelvo::core {

struct SearchOptions {
    bool allFolders = false;
    bool wholeWords = false;
    bool caseSensitive = false;
};

struct SearchHit {
    int folder = 0;       // index into the folder list handed to FindNextText
    qsizetype offset = 0; // byte offset of the match in that folder's text
    qsizetype length = 0; // byte length of the match
};

// Whether a byte bounds a whole word (NUL, LF, CR, ASCII punctuation and space).
bool IsWordDelimiter(unsigned char byte);

// ASCII-only upper-casing (a..z), every other byte unchanged.
QByteArray FoldAsciiUpper(QByteArrayView bytes);

// The start offset of a search from a selection [selStart, selEnd) given as byte offsets: the caret
// when nothing is selected, one after the selection's start otherwise.
qsizetype SearchStartOffset(qsizetype selStart, qsizetype selEnd);

// One search over the folders' stored bytes, starting in `folders[current]` (the program's current
// folder is index 0 of its most-recently-used list). Pass 1 searches that folder from `startOffset`;
// then, with allFolders, every other folder from the last down to the first, each from its beginning,
// and last the starting folder from its beginning; without it, the starting folder from its beginning.
// A start offset beyond the end of the text searches nothing in that pass.
std::optional<SearchHit> FindNextText(const std::vector<QByteArrayView>& folders, int current, qsizetype startOffset,
                                      QByteArrayView needle, SearchOptions options);

} // namespace zelvo::core
