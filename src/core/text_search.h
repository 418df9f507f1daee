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
    int folder = 0;         // index into the folder list handed to FindNextText
    qsizetype offset = 0;   // byte offset of the match in that folder's text
    qsizetype length = 0;   // byte length of the match
};

// Whether a byte bounds a whole word (NUL, LF, CR, ASCII punctuation and space).
bool IsWordDelimiter(unsigned char byte);

// ASCII-only upper-casing (a..z), every other byte unchanged.
QByteArray FoldAsciiUpper(QByteArrayView bytes);

// The start offset of a search from a selection [selStart, selEnd) given as byte offsets: the caret
// when nothing is selected, one after the selection's start otherwise.
qsizetype SearchStartOffset(qsizetype selStart, qsizetype selEnd);

// One search over the folders' stored bytes, `folders[current]` being the current folder (index 0 in
// the program's most-recently-used list). Pass 1 searches the current folder from `startOffset`;
// then, with allFolders, the other folders from the last to the second, each from its beginning, and
// last the current folder from its beginning; without it, the current folder from its beginning.
// A start offset beyond the end of the text searches nothing in that pass.
std::optional<SearchHit> FindNextText(const std::vector<QByteArrayView>& folders, int current, qsizetype startOffset,
                                      QByteArrayView needle, SearchOptions options);

} // namespace zelvo::core
