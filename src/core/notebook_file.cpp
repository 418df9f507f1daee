// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_file.h"

#include "core/atomic_file.h"
#include "core/byte_buffer.h"
#include "core/byte_scan.h"
#include "core/key_stream.h"
#include "core/text_encoding.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

namespace zelvo::core {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kTab = '\t';
constexpr qsizetype kTabSpaces = 8;
constexpr QByteArrayView kLineEnd("\r\n");
constexpr ByteClass kControlBytes = ByteClass::Below(32);

// Writes `line` with TAB as eight spaces and every other control byte as a space.
void AppendTransformed(ByteBuffer& out, QByteArrayView line) {
    const auto* src = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype size = line.size();
    if (size == 0)
        return;
    // Room for the line as it is; the first TAB makes room for all the TABs from there on.
    const qsizetype start = out.size();
    char* dst = out.extend(size);
    bool tabsCounted = false;
    const auto transformByte = [&](qsizetype i) {
        const unsigned char c = src[i];
        if (c >= 32) {
            *dst++ = static_cast<char>(c);
        } else if (c == kTab) {
            if (!tabsCounted) {
                const qsizetype written = dst - out.at(start);
                out.extend(line.sliced(i).count(kTab) * (kTabSpaces - 1));
                dst = out.at(start) + written;
                tabsCounted = true;
            }
            std::memset(dst, ' ', kTabSpaces);
            dst += kTabSpaces;
        } else {
            *dst++ = ' ';
        }
    };
    qsizetype i = 0;
    // Sixteen bytes at a time while none of them is a control byte (the usual case): copied as they are.
    for (; i + 16 <= size; i += 16) {
        if (Match16<kControlBytes>(line.data() + i) == 0) {
            std::memcpy(dst, src + i, 16);
            dst += 16;
        } else {
            for (qsizetype k = i; k < i + 16; ++k)
                transformByte(k);
        }
    }
    for (; i < size; ++i)
        transformByte(i);
}

// Calls `fn` with each content line of a folder's text: pieces between CR LF or lone CR, the empty
// piece after a final line break left out.
template <typename Fn> void ForEachContentLine(QByteArrayView text, Fn&& fn) {
    ByteScanner<ByteClass::Of(kCR)> crs(text);
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype cr = crs.next(pos);
        if (cr == text.size()) {
            fn(text.sliced(pos));
            return;
        }
        fn(text.sliced(pos, cr - pos));
        pos = cr + 1;
        if (pos < text.size() && text[pos] == kLF)
            ++pos;
    }
}

// One enciphered line of the file: `prefix`, the transformed body, `suffix`, then CR LF.
void AppendDataLine(ByteBuffer& out, KeyStream& stream, QByteArrayView prefix, QByteArrayView body,
                    QByteArrayView suffix) {
    const qsizetype start = out.size();
    out.append(prefix);
    AppendTransformed(out, body);
    out.append(suffix);
    stream.Crypt(out.at(start), out.size() - start, true);
    out.append(kLineEnd);
}

} // namespace

std::optional<QString> DecodedNotebook::unreadRest() const {
    if (damagedAtLine)
        return QStringLiteral("it is damaged at line %1").arg(*damagedAtLine);
    if (strayEndOfFile)
        return QStringLiteral("an end-of-file mark (byte 26) at offset %1 ends it early, and more bytes follow")
            .arg(*strayEndOfFile);
    if (textAfterEmptyFirstLine)
        return QStringLiteral("its first line is empty, which ends the notebook, and more lines follow");
    return std::nullopt;
}

bool IsFolderHeader(QByteArrayView line) { return !line.isEmpty() && line.front() == '[' && line.back() == ']'; }

QByteArray TransformLine(QByteArrayView line) {
    ByteBuffer out(line.size());
    AppendTransformed(out, line);
    return out.take();
}

std::vector<QByteArray> SplitContentLines(QByteArrayView text) {
    std::vector<QByteArray> lines;
    ForEachContentLine(text, [&](QByteArrayView line) { lines.push_back(line.toByteArray()); });
    return lines;
}

namespace {

// The file image of the folders, made line by line into `out`; with `piece`, handed on whenever it
// holds `pieceBytes` or more (and at the end), false as soon as `piece` refuses one.
bool Encode(const Folders& folders, QByteArrayView password, ByteBuffer& out, qsizetype pieceBytes,
            const std::function<bool(QByteArrayView)>& piece) {
    KeyStream stream;
    stream.ComputeRandSeed(password);
    bool going = true;
    const auto handOn = [&] {
        if (piece && going && out.size() >= pieceBytes) {
            going = piece(out.written());
            out.restart();
        }
    };
    for (const Folder& folder : folders) {
        AppendDataLine(out, stream, "[", folder.name, "]");
        handOn();
        ForEachContentLine(folder.text, [&](QByteArrayView line) {
            if (going) {
                AppendDataLine(out, stream, " ", line, {});
                handOn();
            }
        });
        if (!going)
            return false;
    }
    out.append(kLineEnd); // the trailing empty line, not enciphered
    return !piece || piece(out.written());
}

qsizetype EstimatedSize(const Folders& folders) {
    qsizetype estimate = kLineEnd.size();
    for (const Folder& folder : folders)
        estimate += folder.name.size() + folder.text.size() + folder.text.size() / 16 + 8;
    return estimate;
}

} // namespace

QByteArray EncodeNotebook(const Folders& folders, QByteArrayView password) {
    ByteBuffer out(EstimatedSize(folders));
    Encode(folders, password, out, 0, {});
    return out.take();
}

std::optional<LineReader::Line> LineReader::next() {
    if (atEnd())
        return std::nullopt;
    const qsizetype start = m_pos;
    const qsizetype size = m_bytes.size();
    Line line;
    // The line ends at the next CR, or at a byte 26; other control bytes are part of it.
    qsizetype end = m_controls.next(start);
    while (end < size && m_bytes[end] != kCR && m_bytes[end] != kEndOfFileMark) {
        line.controlBytes = true;
        end = m_controls.next(end + 1);
    }
    qsizetype after = end;
    if (end < size && m_bytes[end] == kCR) {
        // Whether an LF follows is known only once the byte after the CR is there.
        if (end + 1 == size && m_more)
            return std::nullopt;
        line.end = end + 1 < size && m_bytes[end + 1] == kLF ? End::CrLf : End::Cr;
        after = end + (line.end == End::CrLf ? 2 : 1);
    } else if (end == size && m_more) {
        return std::nullopt;
    }
    m_pos = after;
    line.text = m_bytes.sliced(start, end - start);
    return line;
}

QByteArrayView LineReader::readLineView() {
    const std::optional<Line> line = next();
    return line ? line->text : QByteArrayView();
}

QByteArray LineReader::readLine() { return readLineView().toByteArray(); }

namespace {

constexpr ByteClass kHighBytes = ByteClass::AtLeast(0x80);

// The rules hand each folder to a sink of one of these kinds: beginFolder, contentLine and endFolder as
// NotebookSink has them, endFolder with the folder's encoding where the rules found it (a plain
// reading), so that it is not looked for twice; lineBytes with the bytes of a new piece, which the lines
// handed out from then on lie in (unless the rules say otherwise with bytesMove), and bytesMove before
// the bytes of the lines handed out so far change (a sink may keep views of them until then). Each kind
// is a class of its own, so that the calls for every line are direct.

// A NotebookSink given from outside.
class SinkCalls {
public:
    explicit SinkCalls(NotebookSink& sink) : m_sink(sink) {}
    void beginFolder(QByteArrayView name) { m_sink.beginFolder(name); }
    void contentLine(QByteArrayView text) { m_sink.contentLine(text); }
    void endFolder(std::optional<StoredEncoding>) { m_sink.endFolder(); }
    void lineBytes(QByteArrayView) {}
    void bytesMove() {}

private:
    NotebookSink& m_sink;
};

// None: a reading for its verdict alone.
struct NoSink {
    void beginFolder(QByteArrayView) {}
    void contentLine(QByteArrayView) {}
    void endFolder(std::optional<StoredEncoding>) {}
    void lineBytes(QByteArrayView) {}
    void bytesMove() {}
};

// The bytes of one piece that the reading looks for, found in one pass over it: the control bytes (the
// line ends among them), and the bytes from 0x80 up (a plain line without them is ASCII, both UTF-8
// and Windows-1252, and needs no look of its own).
using PieceScan = ByteScanner<kControlBytes, kHighBytes>;

// The reading rules, applied to one line after another: whether every line has the shape the program
// writes, whether every line is a header or a content line, and each folder's encoding. Without a
// password the verdict needs the whole file; with one, a line that breaks a rule refuses it at once.
template <typename Sink> class LineRules {
public:
    LineRules(QByteArrayView password, Sink& sink) : m_sink(sink) {
        m_stream.ComputeRandSeed(password);
        m_enciphered = m_stream.enabled();
    }

    // The next line (not an empty first line): deciphered in place when `writable`, else in a buffer of
    // its own. `last`: no line follows; `cut`: a stray byte 26 ended the reading. False: refused, or
    // damaged there (damagedAtLine()).
    bool take(const LineReader::Line& line, bool writable, bool last, bool cut) {
        if (line.controlBytes)
            m_writerShape = false; // a control byte inside the line
        const QByteArrayView text = decipher(line.text, writable);
        if (m_lineCount == 0 && !IsFolderHeader(text))
            return false;
        if (last && text.isEmpty()) {
            // The trailing empty line, as the program writes it: not read.
            m_writerShape = m_writerShape && line.end == LineReader::End::CrLf;
            return true;
        }
        // A file cut short by a stray byte 26 may end in the middle of its last line: a prefix of one.
        bool prefix = false;
        bool noTrailingLine = false; // a whole line, and the file ends after it
        if (!last) {
            m_writerShape = m_writerShape && line.end == LineReader::End::CrLf && !text.isEmpty();
        } else if (cut && line.end == LineReader::End::None && m_lineCount > 0) {
            prefix = true;
        } else if (!cut || line.end != LineReader::End::CrLf) {
            noTrailingLine = !cut && line.end == LineReader::End::CrLf && !line.controlBytes;
            m_writerShape = false; // a hand-made file's last line, without the trailing empty line
        }
        if (m_lineCount > 0 && m_notebookLines)
            m_notebookLines =
                !text.isEmpty() && (text.front() == ' ' || (prefix ? text.front() == '[' : IsFolderHeader(text)));
        if (m_enciphered && !(m_writerShape && m_notebookLines)) {
            // An enciphered file cut at a line end: its last line deciphers right all the same.
            if (noTrailingLine && m_notebookLines) {
                handle(text, true);
                ++m_lineCount;
            }
            return refuse();
        }
        handle(text, true);
        ++m_lineCount;
        return true;
    }

    // The lines of a piece from `pos` on, as long as they need none of take's looks at the edges: after
    // the first line, not empty, without control bytes, ended by CR LF that more bytes follow in the
    // piece, none of them a byte 26. Returns where the first other line starts; nothing when a line
    // refuses the file (or is damaged).
    std::optional<qsizetype> takeOrdinary(char* data, qsizetype size, qsizetype pos, bool writable, PieceScan& scan) {
        for (;;) {
            const qsizetype end = scan.next(pos);
            if (end == pos || end + 2 >= size || data[end] != kCR || data[end + 1] != kLF ||
                data[end + 2] == LineReader::kEndOfFileMark)
                return pos;
            const QByteArrayView text = decipher(QByteArrayView(data + pos, end - pos), writable);
            if (text.front() == ' ') {
                // A content line, the usual one: it leaves every rule as it was.
                const QByteArrayView content = text.size() > 1 ? text.sliced(1) : QByteArrayView();
                // A plain line is the file's bytes: the scan tells whether it needs the encoding checks.
                if (!m_enciphered && scan.alsoIn(pos, end))
                    piece(content, true);
                m_sink.contentLine(content);
                if (m_outside)
                    m_sink.bytesMove();
            } else {
                if (m_notebookLines)
                    m_notebookLines = IsFolderHeader(text);
                if (m_enciphered && !(m_writerShape && m_notebookLines)) {
                    refuse();
                    return std::nullopt;
                }
                handle(text, !m_enciphered && scan.alsoIn(pos, end));
            }
            ++m_lineCount;
            pos = end + 2;
        }
    }

    // After the last line: whether the reading opens the file (false: refused, or damaged).
    bool finish() {
        if (m_enciphered && !m_writerShape)
            return refuse();
        finishFolder();
        // A plain reading that an enciphered file could give by chance: the password is asked for. One
        // empty folder alone leaves only its name to tell.
        return m_enciphered || !m_writerShape || (m_notebookLines && m_allText && (m_lineCount > 1 || m_allUtf8));
    }

    // The line that broke an enciphered reading after enough lines deciphered right.
    std::optional<qsizetype> damagedAtLine() const { return m_damagedAtLine; }

private:
    QByteArrayView decipher(QByteArrayView text, bool writable) {
        if (!m_enciphered || text.isEmpty())
            return text;
        char* bytes = const_cast<char*>(text.data()); // writable: the caller's buffer, given as such
        m_outside = !writable;
        if (!writable) {
            m_line.resize(text.size());
            std::memcpy(m_line.data(), text.data(), size_t(text.size()));
            bytes = m_line.data();
        }
        m_stream.Crypt(bytes, text.size(), false);
        return QByteArrayView(bytes, text.size());
    }

    // The plain reading's verdict needs each folder's encoding: UTF-8 when all its pieces are (none of
    // them splits a character, CR LF ends each). An enciphered reading leaves that to the sink.
    // `maybeHigh`: the piece may hold a byte from 0x80 up.
    void piece(QByteArrayView bytes, bool maybeHigh) {
        // ASCII, the usual text, is both.
        if (m_enciphered || !maybeHigh || IsAscii(bytes))
            return;
        m_folderUtf8 = m_folderUtf8 && IsValidUtf8(bytes);
        m_folderCp1252 = m_folderCp1252 && IsDefinedCp1252(bytes);
    }

    void handle(QByteArrayView text, bool maybeHigh) {
        if (IsFolderHeader(text)) {
            if (m_lineCount > 0)
                finishFolder();
            const QByteArrayView name = text.sliced(1, text.size() - 2);
            m_folderUtf8 = m_folderCp1252 = true;
            piece(name, maybeHigh);
            m_sink.beginFolder(name);
        } else {
            const QByteArrayView content = text.size() > 1 ? text.sliced(1) : QByteArrayView();
            piece(content, maybeHigh);
            m_sink.contentLine(content);
        }
        if (m_outside)
            m_sink.bytesMove();
    }

    // An enciphered reading that breaks here: damaged when so many lines before deciphered right that a
    // wrong password would hardly ever have got this far; the folder read so far then ends.
    bool refuse() {
        if (m_enciphered && m_lineCount >= kLinesBeforeDamage) {
            m_damagedAtLine = m_lineCount + 1;
            finishFolder();
        }
        return false;
    }

    void finishFolder() {
        if (!m_folderUtf8) {
            m_allUtf8 = false;
            m_allText = m_allText && m_folderCp1252;
        }
        if (m_enciphered)
            m_sink.endFolder(std::nullopt);
        else
            m_sink.endFolder(m_folderUtf8 ? StoredEncoding::Utf8 : StoredEncoding::Cp1252);
    }

    Sink& m_sink;
    KeyStream m_stream;
    bool m_enciphered = false;
    QByteArray m_line;      // a line deciphered outside the caller's bytes
    bool m_outside = false; // the last line was, in m_line, which the next one uses again
    // Whether every line so far has the shape the program writes: not empty, bytes 32 to 255, CR LF.
    // A file without it is not one an enciphered notebook can be read from.
    bool m_writerShape = true;
    bool m_notebookLines = true; // every line a header or a content line; the first line is a header
    bool m_allText = true;       // every folder valid UTF-8 or Windows-1252
    bool m_allUtf8 = true;
    bool m_folderUtf8 = true;
    bool m_folderCp1252 = true;
    qsizetype m_lineCount = 0;
    std::optional<qsizetype> m_damagedAtLine;
};

// What follows the end of the reading: whether text follows an empty first line (before the first
// byte 26), and where the first byte 26 is when other bytes follow it.
class RestScan {
public:
    RestScan(DecodedNotebook& notebook, bool afterEmptyFirstLine)
        : m_notebook(notebook), m_beforeMark(afterEmptyFirstLine) {}

    // The next bytes of the rest, from file offset `at` on; true once nothing further can change the result.
    bool scan(QByteArrayView bytes, qsizetype at) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == LineReader::kEndOfFileMark) {
                if (!m_mark)
                    m_mark = at + i;
                m_beforeMark = false;
            } else if (m_mark) {
                m_notebook.strayEndOfFile = m_mark;
                return true;
            } else if (m_beforeMark && static_cast<unsigned char>(c) > ' ') {
                m_notebook.textAfterEmptyFirstLine = true;
            }
        }
        return false;
    }
    bool cut() const { return m_notebook.strayEndOfFile.has_value(); }

private:
    DecodedNotebook& m_notebook;
    bool m_beforeMark;
    std::optional<qsizetype> m_mark;
};

// The reading of one file, piece after piece, each folder handed to `sink`. Most lines go through the
// rules' loop over the piece (takeOrdinary); a line at an edge (the first, one at the end of a piece or
// of the file, one with a control byte) goes through the line reader and every check.
template <typename Sink>
ReadingEnd ReadLines(PieceSource& source, QByteArrayView password, Sink& sink, DecodedNotebook& notebook) {
    LineRules<Sink> rules(password, sink);
    const auto refused = [&] {
        notebook.damagedAtLine = rules.damagedAtLine();
        if (!notebook.damagedAtLine)
            return ReadingEnd::Refused;
        notebook.strayEndOfFile.reset(); // what the reading found after the damage does not count
        return ReadingEnd::Damaged;
    };
    std::optional<PieceSource::Piece> piece = source.next(0);
    qsizetype offset = 0; // the file offset of the piece
    bool first = true;
    for (;;) {
        if (!piece)
            return ReadingEnd::ReadFailed;
        const QByteArrayView bytes(piece->data, piece->size);
        sink.lineBytes(bytes);
        PieceScan scan(bytes);
        qsizetype pos = 0; // where the next line starts in the piece
        for (;;) {
            if (!first) {
                const std::optional<qsizetype> next =
                    rules.takeOrdinary(piece->data, piece->size, pos, piece->writable, scan);
                if (!next)
                    return refused();
                pos = *next;
            }
            LineReader reader(bytes.sliced(pos), piece->more);
            std::optional<LineReader::Line> line = reader.next();
            const qsizetype after = pos + reader.position();
            // A line is taken once it is known whether another one follows it.
            if (line && after == piece->size && piece->more)
                line.reset();
            const bool end = reader.atEndOfFileMark() || (after == piece->size && !piece->more);
            if (!line && !end) {
                offset += pos;
                sink.bytesMove();
                piece = source.next(pos);
                break;
            }
            const bool emptyFirst = first && (!line || line->text.isEmpty());
            if (!end && !emptyFirst) {
                if (!rules.take(*line, piece->writable, false, false))
                    return refused();
                first = false;
                pos = after;
                continue;
            }
            // The last line, or an empty first one. What follows the first byte 26 tells whether the
            // file was cut short, and after an empty first line, whether text follows it; that may take
            // more pieces, so the last line is kept apart first.
            RestScan rest(notebook, emptyFirst);
            bool settled = rest.scan(bytes.sliced(after), offset + after);
            QByteArray kept;
            bool writable = piece->writable;
            if (!settled && piece->more && line) {
                kept = line->text.toByteArray();
                line->text = kept;
                writable = true;
            }
            while (!settled && piece->more) {
                offset += piece->size;
                sink.bytesMove();
                piece = source.next(piece->size);
                if (!piece)
                    return ReadingEnd::ReadFailed;
                settled = rest.scan(QByteArrayView(piece->data, piece->size), offset);
            }
            if (emptyFirst)
                return ReadingEnd::Opened; // an empty first line is an empty notebook, whatever the password
            if (!rules.take(*line, writable, true, rest.cut()))
                return refused();
            return rules.finish() ? ReadingEnd::Opened : refused();
        }
    }
}

} // namespace

BufferedPieces::BufferedPieces(Read read, qsizetype bufferBytes)
    : m_read(std::move(read)), m_buffer(std::max<qsizetype>(bufferBytes, 1), Qt::Uninitialized) {}

std::optional<PieceSource::Piece> BufferedPieces::next(qsizetype keep) {
    char* const data = m_buffer.data();
    if (keep > 0 && keep < m_filled)
        std::memmove(data, data + keep, size_t(m_filled - keep));
    m_filled -= std::min(keep, m_filled);
    if (m_filled == m_buffer.size())
        m_buffer.resize(m_buffer.size() * 2);
    while (!m_end && m_filled < m_buffer.size()) {
        const qsizetype n = m_read(m_buffer.data() + m_filled, m_buffer.size() - m_filled);
        if (n < 0)
            return std::nullopt;
        m_end = n == 0;
        m_filled += n;
    }
    return Piece{m_buffer.data(), m_filled, true, !m_end};
}

namespace {

// A whole file image as the one piece of a reading, read where it is.
class ImageSource final : public PieceSource {
public:
    explicit ImageSource(QByteArrayView image) : m_image(image) {}
    std::optional<Piece> next(qsizetype keep) override {
        if (keep > 0)
            return Piece{}; // only after the one piece, which had no more
        return Piece{const_cast<char*>(m_image.data()), m_image.size(), false, false};
    }

private:
    QByteArrayView m_image;
};

constexpr qsizetype kImagePieceBytes = 128 * 1024;

// The reading of a whole file image in memory.
template <typename Sink>
ReadingEnd ReadImage(QByteArrayView image, QByteArrayView password, Sink& sink, DecodedNotebook& notebook) {
    if (password.isEmpty()) {
        ImageSource source(image);
        return ReadLines(source, password, sink, notebook);
    }
    // Deciphered in place, piece by piece through one buffer: the image stays as it is.
    qsizetype at = 0;
    BufferedPieces pieces(
        [&](char* into, qsizetype count) {
            count = std::min(count, image.size() - at);
            if (count > 0)
                std::memcpy(into, image.data() + at, size_t(count));
            at += count;
            return count;
        },
        kImagePieceBytes);
    return ReadLines(pieces, password, sink, notebook);
}

// The lines of a text are mostly short: one that fits in kWideCopy bytes is copied by moves of sixteen
// bytes that read and write up to kWideCopy bytes, the same for every line (no branch on its length).
constexpr qsizetype kWideCopy = 128;
inline char* CopyLineWide(char* to, QByteArrayView line) {
    for (qsizetype i = 0; i < kWideCopy; i += 16)
        std::memcpy(to + i, line.data() + i, 16);
    return to + line.size();
}

inline char* CopyLine(char* to, QByteArrayView line) {
    if (!line.isEmpty())
        std::memcpy(to, line.data(), size_t(line.size()));
    return to + line.size();
}

// The folders of a reading, each text kept in one allocation of its size: its lines are gathered as
// views and copied once, unless the bytes under them move before the folder ends; they are then
// gathered in one buffer, which the next folder uses again.
class FolderCollector {
public:
    explicit FolderCollector(Folders& folders) : m_folders(folders) {}
    void beginFolder(QByteArrayView name) {
        m_name = name.toByteArray();
        m_text.restart();
        m_lines.clear();
        m_linesSize = 0;
    }
    void contentLine(QByteArrayView text) {
        m_lines.push_back(text);
        m_linesSize += text.size() + kLineEnd.size();
    }
    void lineBytes(QByteArrayView bytes) {
        m_pieceStart = reinterpret_cast<std::uintptr_t>(bytes.data());
        m_pieceEnd = m_pieceStart + std::uintptr_t(bytes.size());
    }
    void bytesMove() { keepLines(); }
    void endFolder(std::optional<StoredEncoding> encoding) {
        QByteArray text;
        if (m_text.isEmpty()) {
            text = QByteArray(m_linesSize, Qt::Uninitialized);
            writeLines(text.data(), true);
        } else {
            keepLines();
            text = m_text.written().toByteArray();
        }
        if (!encoding)
            encoding = StoredFolderEncoding(m_name, text);
        if (*encoding == StoredEncoding::Cp1252)
            m_folders.push_back(Folder{Cp1252ToUtf8(m_name), Cp1252ToUtf8(text)});
        else
            m_folders.push_back(Folder{std::move(m_name), std::move(text)});
    }

private:
    // The lines gathered as views, copied to the end of the buffer.
    void keepLines() {
        writeLines(m_text.extend(m_linesSize), true);
        m_lines.clear();
        m_linesSize = 0;
    }

    // Each line and CR LF, into room of exactly their size; `wide`: the wide copy may read what the piece
    // holds after a line.
    void writeLines(char* out, bool wide) const {
        char* const end = out + m_linesSize;
        for (const QByteArrayView line : m_lines) {
            const auto start = reinterpret_cast<std::uintptr_t>(line.data());
            if (wide && line.size() <= kWideCopy && end - out >= kWideCopy && start >= m_pieceStart &&
                start + kWideCopy <= m_pieceEnd)
                out = CopyLineWide(out, line);
            else
                out = CopyLine(out, line);
            *out++ = kCR;
            *out++ = kLF;
        }
    }

    Folders& m_folders;
    QByteArray m_name;
    ByteBuffer m_text;
    std::vector<QByteArrayView> m_lines;
    qsizetype m_linesSize = 0; // of the lines gathered as views, with their line ends
    std::uintptr_t m_pieceStart = 0, m_pieceEnd = 0;
};

} // namespace

ReadingEnd ReadNotebook(PieceSource& source, QByteArrayView password, NotebookSink* sink, DecodedNotebook& notebook) {
    if (!sink) {
        NoSink none;
        return ReadLines(source, password, none, notebook);
    }
    SinkCalls calls(*sink);
    return ReadLines(source, password, calls, notebook);
}

ReadingEnd ReadNotebook(QByteArrayView image, QByteArrayView password, NotebookSink* sink, DecodedNotebook& notebook) {
    if (!sink) {
        NoSink none;
        return ReadImage(image, password, none, notebook);
    }
    SinkCalls calls(*sink);
    return ReadImage(image, password, calls, notebook);
}

std::optional<DecodedNotebook> UnlockNotebook(QByteArrayView bytes, QByteArrayView password) {
    DecodedNotebook notebook;
    FolderCollector folders(notebook.folders);
    const ReadingEnd end = ReadImage(bytes, password, folders, notebook);
    if (end != ReadingEnd::Opened && end != ReadingEnd::Damaged)
        return std::nullopt;
    return notebook;
}

QByteArray FirstLine(QByteArrayView bytes) { return LineReader(bytes).readLine(); }

namespace {
constexpr QByteArrayView kByteOrderMark("\xEF\xBB\xBF");
} // namespace

std::optional<QByteArray> HandMadeTextAsWritten(QByteArrayView bytes) {
    const bool mark = bytes.startsWith(kByteOrderMark);
    const QByteArrayView rest = mark ? bytes.sliced(kByteOrderMark.size()) : bytes;
    const bool lineFeedsAlone = !rest.contains('\r') && rest.contains('\n');
    if (!mark && !lineFeedsAlone)
        return std::nullopt;
    QByteArray text = rest.toByteArray();
    if (lineFeedsAlone)
        text.replace('\n', QByteArrayView("\r\n"));
    return text;
}

std::optional<DecodedNotebook> OpenPlain(QByteArrayView bytes) {
    if (std::optional<DecodedNotebook> plain = UnlockNotebook(bytes, {}))
        return plain;
    const std::optional<QByteArray> text = HandMadeTextAsWritten(bytes);
    if (!text)
        return std::nullopt;
    std::optional<DecodedNotebook> plain = UnlockNotebook(*text, {});
    if (plain && plain->strayEndOfFile) {
        // Back to the file's own offsets: the mark taken off, and one CR added before each LF.
        const qsizetype at = *plain->strayEndOfFile;
        const qsizetype added = bytes.contains('\r') ? 0 : QByteArrayView(*text).first(at).count('\r');
        plain->strayEndOfFile = at - added + (bytes.startsWith(kByteOrderMark) ? kByteOrderMark.size() : 0);
    }
    return plain;
}

bool NeedsPassword(QByteArrayView bytes) { return !OpenPlain(bytes); }

FileImage ReadNotebookFile(const QString& path) { return ReadWholeFile(path, kMaxNotebookBytes); }

std::optional<FileError> WriteNotebookFile(const QString& path, const Folders& folders, QByteArrayView password,
                                           const std::function<void(QByteArrayView piece)>& written, qint64 limit) {
    // Made and written in pieces of a few MiB through one buffer: no image of the whole file.
    constexpr qsizetype kPieceBytes = qsizetype(4) << 20;
    ByteBuffer out(std::min(EstimatedSize(folders), kPieceBytes + (kPieceBytes >> 4)));
    qint64 total = 0;
    return WriteFileAtomically(
        path,
        [&](const PieceSink& write) {
            return Encode(folders, password, out, kPieceBytes, [&](QByteArrayView piece) {
                total += piece.size();
                return total <= limit && write(piece);
            });
        },
        [&] {
            return QStringLiteral("The notebook would take %1 MiB; Zelvo keeps notebooks of up to %2 MiB.")
                .arg(MebibytesText(EncodeNotebook(folders, password).size()), MebibytesText(limit));
        },
        written); // beside the write: the caller's hash of the file costs as much as writing it
}

} // namespace zelvo::core
