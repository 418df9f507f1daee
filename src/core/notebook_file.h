// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/atomic_file.h"
#include "core/byte_scan.h"
#include "core/text_encoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelvo::core {

// One folder of a notebook: its name and its text, both as stored bytes (UTF-8; CR LF in the text).
struct Folder {
    QByteArray name;
    QByteArray text;
    friend bool operator==(const Folder&, const Folder&) = default;
};
using Folders = std::vector<Folder>;

// A line is a folder header when it is not empty, begins with "[" and ends with "]".
bool IsFolderHeader(QByteArrayView line);

// The transformation every header and content line gets before it is enciphered:
// TAB becomes eight spaces, every other byte below 32 a space.
QByteArray TransformLine(QByteArrayView line);

// A folder's text cut into content lines at each CR LF (a lone CR also ends a line); an empty last
// piece writes no line.
std::vector<QByteArray> SplitContentLines(QByteArrayView text);

// The whole file image of a notebook: headers and content lines, transformed, enciphered with
// `password` (plain when empty), each ended by CR LF, then the trailing empty line.
QByteArray EncodeNotebook(const Folders& folders, QByteArrayView password);

// Reads lines the way the notebook file is read: a line ends at CR, an LF right after the CR belongs
// to the line end, an LF elsewhere is part of the line; no byte left or byte 26 is the end of the file.
// Over a piece of a file that more bytes follow (`more`), a line is handed out only once its end is in
// the piece: the caller keeps the rest and reads on.
class LineReader {
public:
    enum class End { None, Cr, CrLf };
    struct Line {
        QByteArrayView text; // a view into the bytes given to the constructor
        End end = End::None;
        bool controlBytes = false; // a byte below 32 in the text (the program writes none)
    };

    explicit LineReader(QByteArrayView bytes, bool more = false) : m_bytes(bytes), m_more(more), m_controls(bytes) {}
    // At a byte 26, or no byte left.
    bool atEnd() const { return m_pos >= m_bytes.size() || m_bytes[m_pos] == kEndOfFileMark; }
    // Stopped at a byte 26: the end of the file, whatever follows it.
    bool atEndOfFileMark() const { return m_pos < m_bytes.size() && m_bytes[m_pos] == kEndOfFileMark; }
    // The offset of the next line in the bytes.
    qsizetype position() const { return m_pos; }
    // The next line; nothing at the end, or when more bytes follow the piece and the line's end is not in it.
    std::optional<Line> next();
    // The next line without its end; empty at the end of the file.
    QByteArray readLine();
    // The same as a view into the bytes given to the constructor, copying nothing.
    QByteArrayView readLineView();

    static constexpr char kEndOfFileMark = 26;

private:
    QByteArrayView m_bytes;
    bool m_more;
    qsizetype m_pos = 0;
    ByteScanner<ByteClass::Below(32)> m_controls;
};

// What a reading hands out, in file order: each folder's name, its content lines, its end. The views
// are valid only during the call.
class NotebookSink {
public:
    virtual ~NotebookSink() = default;
    virtual void beginFolder(QByteArrayView name) = 0;
    // A content line of the current folder without its leading space and its line end.
    virtual void contentLine(QByteArrayView text) = 0;
    // The folder has ended; its bytes are UTF-8 or Windows-1252 as StoredFolderEncoding says of them.
    virtual void endFolder() = 0;
};

// What a file image reads as.
struct DecodedNotebook {
    Folders folders;
    // The offset of the byte 26 that ended the reading while other bytes follow it: the file was not
    // read to its end. Empty when nothing but more bytes 26 follow the first one, or there is none.
    std::optional<qsizetype> strayEndOfFile;
    // The first line is empty, which ends the notebook, while text follows it that is not read.
    bool textAfterEmptyFirstLine = false;
    // An enciphered file that the password deciphers right for kLinesBeforeDamage lines or more, and
    // that breaks the rules after them: the line (counted from 1) that is not as the program writes it.
    // The folders hold the lines before it.
    std::optional<qsizetype> damagedAtLine;
    // The save counter of a strong file (strong_format.h), authenticated with it; nothing for the line format.
    std::optional<std::uint64_t> saveCounter;
    // Why the file was not read to its end; nothing when it was.
    std::optional<QString> unreadRest() const;
};

// The lines an enciphered file must decipher right before a break in it counts as damage rather than
// as a wrong password. A wrong password passes its first line (a header) about once in 224 squared and
// each further line about once in 224 times: five lines, about once in 1.3e14.
constexpr qsizetype kLinesBeforeDamage = 5;

// Reads a whole file image in one pass and checks it on the way; nullopt when `password` does not open
// it. The file ends at its first byte 26; lines end at CR, an LF right after the CR belongs to the
// line end. Headers become folders, content lines their text (each gaining CR LF), text before the
// first header is dropped. A file's last line is read only when it is not empty (a hand-made file
// without the trailing empty line keeps it). An empty first line is an empty notebook, whatever the
// password. Each folder's bytes are made UTF-8 by StoredFolderEncoding's rule (name and text together: a
// folder that is not valid UTF-8 is read as Windows-1252).
//
// With a password, it opens only a file in the shape the program writes that deciphers whole to the
// program's structure: every line not empty, of bytes 32 to 255, ended by CR LF and deciphering to a
// header (the first line) or to a header or a content line; then the trailing empty line ends the
// file. A file cut short by a stray byte 26 is checked up to it, the piece of a line before the byte 26
// only for its first character ("[" or a space). A file that deciphers so for kLinesBeforeDamage lines
// or more and then breaks a rule opens damaged (damagedAtLine): the lines before the break.
//
// Without a password it opens every file that NeedsPassword finds plain.
std::optional<DecodedNotebook> UnlockNotebook(QByteArrayView bytes, QByteArrayView password);

// How a reading that hands its folders to a sink ended.
enum class ReadingEnd {
    Opened,     // the password (or none) opens the file, and every folder was handed out
    Refused,    // it does not: what was handed out before is no notebook
    Damaged,    // it opens the lines before notebook.damagedAtLine, handed out as whole folders
    ReadFailed, // the bytes could not be read to their end
};

// Pieces of a file for a reading that goes through it once, front to back.
class PieceSource {
public:
    struct Piece {
        char* data = nullptr; // the bytes, writable when `writable`
        qsizetype size = 0;
        bool writable = false;
        bool more = false; // more bytes follow this piece
    };
    virtual ~PieceSource() = default;
    // The next piece: the bytes of the last piece from `keep` on (not yet read), then as many more as
    // come. Nothing when the bytes cannot be read.
    virtual std::optional<Piece> next(qsizetype keep) = 0;
};

// Pieces through one buffer: the unread end of a piece moves to the front, and `read` fills the buffer
// after it (`read` gives up to `count` bytes: how many, 0 at the end, -1 when reading fails). A line
// that fills the whole buffer doubles it.
class BufferedPieces final : public PieceSource {
public:
    using Read = std::function<qsizetype(char* into, qsizetype count)>;
    BufferedPieces(Read read, qsizetype bufferBytes);
    std::optional<Piece> next(qsizetype keep) override;

private:
    Read m_read;
    QByteArray m_buffer;
    qsizetype m_filled = 0;
    bool m_end = false;
};

// The reading of UnlockNotebook, one line after another as `source` gives them, each folder handed to
// `sink` (when given) as it is read; `notebook` gets everything but the folders. Every check of the
// whole file holds as in UnlockNotebook: only Opened means that the folders handed out are the notebook.
ReadingEnd ReadNotebook(PieceSource& source, QByteArrayView password, NotebookSink* sink, DecodedNotebook& notebook);
// The same over a whole file image in memory.
ReadingEnd ReadNotebook(QByteArrayView image, QByteArrayView password, NotebookSink* sink, DecodedNotebook& notebook);

// The first line of a file image exactly as stored (still enciphered).
QByteArray FirstLine(QByteArrayView bytes);

// Whether a notebook needs a password, decided from the whole file. Plain are: a file whose first line
// is empty; a file whose first line is a header and that no password could open (it is not in the
// shape the program writes an enciphered file in: a hand-made file with a TAB, an empty line in the
// middle, no trailing empty line...); and a file in that shape whose plain reading is a notebook of
// text: every line a header or a content line, every folder valid UTF-8 or Windows-1252, and, when it
// is one empty folder alone, a name of valid UTF-8. Everything else is enciphered.
// A plain notebook that a text editor saved may have LF line ends alone or begin with UTF-8's byte-order
// mark, as the program never writes one, and as no enciphered file can be: those always hold a CR LF, and
// the mark would have to be their first three enciphered bytes with every line after it reading plain.
// Such a file is also plain when the image as the program would write it (HandMadeTextAsWritten) is.
bool NeedsPassword(QByteArrayView bytes);

// The image of a hand-made text file as the program would have written it: without a leading byte-order
// mark, and, when it holds no CR at all, with every LF as CR LF. Nothing when neither applies.
std::optional<QByteArray> HandMadeTextAsWritten(QByteArrayView bytes);

// The reading without a password (UnlockNotebook's), or else that of HandMadeTextAsWritten's image, with
// a stray byte 26's offset counted in the file as it is: what NeedsPassword finds plain opens.
std::optional<DecodedNotebook> OpenPlain(QByteArrayView bytes);

// The largest notebook file that is read or written: far more than notes reach, and an amount that
// the window can still hold several copies of (the file, the folders and the text shown).
constexpr qint64 kMaxNotebookBytes = 128 * 1024 * 1024;

// Reads a whole notebook file (see ReadWholeFile): only a regular file of at most kMaxNotebookBytes.
FileImage ReadNotebookFile(const QString& path);

// Writes a notebook atomically (see WriteFileAtomically): on failure the old file is untouched and
// the error names `path`. A notebook larger than `limit` is not written: it could not be read again.
// `written`, when given, sees every piece of the file in order as it goes to the disk.
std::optional<FileError> WriteNotebookFile(const QString& path, const Folders& folders, QByteArrayView password,
                                           const std::function<void(QByteArrayView piece)>& written = {},
                                           qint64 limit = kMaxNotebookBytes);

} // namespace zelvo::core
