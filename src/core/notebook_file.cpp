#include "core/notebook_file.h"

#include "core/atomic_file.h"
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
constexpr char kEndOfFile = 26;
constexpr qsizetype kTabSpaces = 8;
constexpr QByteArrayView kLineEnd("\r\n");
constexpr ByteClass kControlBytes = ByteClass::Below(32);

// Builds a file image in one buffer that grows geometrically; bytes are written in place.
class ImageWriter {
public:
    explicit ImageWriter(qsizetype expected) { m_bytes.resize(std::max<qsizetype>(expected, 16)); }
    // Room for `count` more bytes at the end; the pointer is valid until the next call.
    char* extend(qsizetype count) {
        if (m_size + count > m_bytes.size())
            m_bytes.resize(std::max(m_size + count, m_bytes.size() * 2));
        char* const at = m_bytes.data() + m_size;
        m_size += count;
        return at;
    }
    qsizetype size() const { return m_size; }
    char* at(qsizetype offset) { return m_bytes.data() + offset; }
    QByteArrayView written() const { return QByteArrayView(m_bytes).first(m_size); }
    void restart() { m_size = 0; } // keeps the buffer
    QByteArray take() {
        m_bytes.truncate(m_size);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_size = 0;
};

// Writes `line` with TAB as eight spaces and every other control byte as a space.
void AppendTransformed(ImageWriter& out, QByteArrayView line) {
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

void AppendBytes(ImageWriter& out, QByteArrayView bytes) {
    if (!bytes.isEmpty())
        std::memcpy(out.extend(bytes.size()), bytes.data(), static_cast<size_t>(bytes.size()));
}

// One enciphered line of the file: `prefix`, the transformed body, `suffix`, then CR LF.
void AppendDataLine(ImageWriter& out, KeyStream& stream, QByteArrayView prefix, QByteArrayView body,
                    QByteArrayView suffix) {
    const qsizetype start = out.size();
    AppendBytes(out, prefix);
    AppendTransformed(out, body);
    AppendBytes(out, suffix);
    stream.Crypt(out.at(start), out.size() - start, true);
    AppendBytes(out, kLineEnd);
}

// The part of a file image that is read: the bytes before its first byte 26. `stray` is that byte's
// offset when anything but more bytes 26 follows it.
QByteArrayView CutAtEndOfFile(QByteArrayView bytes, std::optional<qsizetype>& stray) {
    const void* eof = bytes.isEmpty() ? nullptr : std::memchr(bytes.data(), kEndOfFile, size_t(bytes.size()));
    if (!eof)
        return bytes;
    const qsizetype at = static_cast<const char*>(eof) - bytes.data();
    const QByteArrayView rest = bytes.sliced(at);
    if (std::any_of(rest.begin(), rest.end(), [](char c) { return c != kEndOfFile; }))
        stray = at;
    return bytes.first(at);
}

} // namespace

std::optional<QString> DecodedNotebook::unreadRest() const {
    if (strayEndOfFile)
        return QStringLiteral("an end-of-file mark (byte 26) at offset %1 ends it early, and more bytes follow")
            .arg(*strayEndOfFile);
    if (textAfterEmptyFirstLine)
        return QStringLiteral("its first line is empty, which ends the notebook, and more lines follow");
    return std::nullopt;
}

bool IsFolderHeader(QByteArrayView line) { return !line.isEmpty() && line.front() == '[' && line.back() == ']'; }

QByteArray TransformLine(QByteArrayView line) {
    ImageWriter out(line.size());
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
bool Encode(const Folders& folders, QByteArrayView password, ImageWriter& out, qsizetype pieceBytes,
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
    AppendBytes(out, kLineEnd); // the trailing empty line, not enciphered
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
    ImageWriter out(EstimatedSize(folders));
    Encode(folders, password, out, 0, {});
    return out.take();
}

bool LineReader::atEnd() const { return m_pos >= m_bytes.size() || m_bytes[m_pos] == kEndOfFile; }

QByteArrayView LineReader::readLineView() {
    if (atEnd())
        return {};
    const qsizetype start = m_pos;
    const qsizetype size = m_bytes.size();
    const char* const data = m_bytes.data();
    // The line ends at the next CR, or earlier at a byte 26.
    const void* cr = std::memchr(data + start, kCR, static_cast<size_t>(size - start));
    qsizetype end = cr ? static_cast<const char*>(cr) - data : size;
    if (const void* eof = std::memchr(data + start, kEndOfFile, static_cast<size_t>(end - start)))
        end = static_cast<const char*>(eof) - data;
    m_pos = end;
    if (m_pos < size && data[m_pos] == kCR) {
        ++m_pos;
        if (m_pos < size && data[m_pos] == kLF)
            ++m_pos;
    }
    return m_bytes.sliced(start, end - start);
}

QByteArray LineReader::readLine() { return readLineView().toByteArray(); }

std::optional<DecodedNotebook> UnlockNotebook(QByteArrayView bytes, QByteArrayView password) {
    DecodedNotebook result;
    bytes = CutAtEndOfFile(bytes, result.strayEndOfFile);
    const bool cut = result.strayEndOfFile.has_value();
    KeyStream stream;
    stream.ComputeRandSeed(password);
    const bool enciphered = stream.enabled();
    // With a password, one writable copy of the whole image, deciphered line by line in place; without
    // one, the lines are read where they are.
    QByteArray buffer;
    if (enciphered)
        buffer = bytes.toByteArray();
    const char* const base = enciphered ? buffer.constData() : bytes.data();
    char* const writable = enciphered ? buffer.data() : nullptr;
    const qsizetype size = bytes.size();
    ByteScanner<kControlBytes> controls(QByteArrayView(base, size));
    qsizetype pos = 0;

    // Whether every line so far has the shape the program writes: not empty, bytes 32 to 255, CR LF.
    // A file without it is not one an enciphered notebook can be read from.
    bool writerShape = true;
    enum class LineEnd { None, Cr, CrLf };
    struct Line {
        QByteArrayView text;
        LineEnd end;
    };
    const auto nextLine = [&]() {
        const qsizetype start = pos;
        qsizetype end = controls.next(pos);
        while (end < size && base[end] != kCR) {
            writerShape = false; // a control byte inside the line
            end = controls.next(end + 1);
        }
        LineEnd lineEnd = LineEnd::None;
        pos = end;
        if (pos < size) {
            ++pos;
            lineEnd = LineEnd::Cr;
            if (pos < size && base[pos] == kLF) {
                ++pos;
                lineEnd = LineEnd::CrLf;
            }
        }
        if (writable && end > start)
            stream.Crypt(writable + start, end - start, false);
        return Line{QByteArrayView(base + start, end - start), lineEnd};
    };

    Folders& folders = result.folders;
    Line line = nextLine();
    if (line.text.isEmpty()) {
        const QByteArrayView rest(base + pos, size - pos);
        result.textAfterEmptyFirstLine =
            std::any_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
        return result;
    }
    if (!IsFolderHeader(line.text))
        return std::nullopt;

    // The current folder: its name and its content lines, gathered so that its text is built in one
    // allocation of the right size.
    QByteArrayView name;
    std::vector<QByteArrayView> content;
    qsizetype textSize = 0;
    bool allText = true; // every folder valid UTF-8 or Windows-1252
    bool allUtf8 = true;
    qsizetype lineCount = 0;
    const auto finishFolder = [&]() {
        QByteArray text(textSize, Qt::Uninitialized);
        char* out = text.data();
        for (const QByteArrayView piece : content) {
            if (piece.size() > 1) {
                std::memcpy(out, piece.data() + 1, size_t(piece.size() - 1));
                out += piece.size() - 1;
            }
            *out++ = kCR;
            *out++ = kLF;
        }
        if (StoredFolderEncoding(name, text) == StoredEncoding::Utf8) {
            folders.push_back(Folder{name.toByteArray(), std::move(text)});
        } else {
            allUtf8 = false;
            allText = allText && IsDefinedCp1252(name) && IsDefinedCp1252(text);
            folders.push_back(Folder{Cp1252ToUtf8(name), Cp1252ToUtf8(text)});
        }
    };
    const auto handle = [&](QByteArrayView current) {
        if (IsFolderHeader(current)) {
            if (lineCount > 0)
                finishFolder();
            name = current.sliced(1, current.size() - 2);
            content.clear();
            textSize = 0;
        } else {
            content.push_back(current);
            textSize += std::max<qsizetype>(current.size() - 1, 0) + kLineEnd.size();
        }
    };

    // Whether every line is a header or a content line; the first line is a header.
    bool notebookLines = true;
    for (;;) {
        const bool last = pos >= size;
        if (last && line.text.isEmpty()) {
            // The trailing empty line, as the program writes it: not read.
            writerShape = writerShape && line.end == LineEnd::CrLf;
            break;
        }
        // A file cut short by a stray byte 26 may end in the middle of its last line: a prefix of one.
        bool prefix = false;
        if (!last)
            writerShape = writerShape && line.end == LineEnd::CrLf && !line.text.isEmpty();
        else if (cut && line.end == LineEnd::None && lineCount > 0)
            prefix = true;
        else if (!cut || line.end != LineEnd::CrLf)
            writerShape = false; // a hand-made file's last line, without the trailing empty line
        if (lineCount > 0 && notebookLines) {
            const QByteArrayView text = line.text;
            notebookLines =
                !text.isEmpty() && (text.front() == ' ' || (prefix ? text.front() == '[' : IsFolderHeader(text)));
        }
        if (enciphered && !(writerShape && notebookLines))
            return std::nullopt;
        handle(line.text);
        ++lineCount;
        if (last)
            break;
        line = nextLine();
    }
    if (enciphered && !writerShape)
        return std::nullopt;
    finishFolder();
    // A plain reading that an enciphered file could give by chance: the password is asked for. One
    // empty folder alone leaves only its name to tell.
    if (!enciphered && writerShape && !(notebookLines && allText && (lineCount > 1 || allUtf8)))
        return std::nullopt;
    return result;
}

QByteArray FirstLine(QByteArrayView bytes) { return LineReader(bytes).readLine(); }

bool NeedsPassword(QByteArrayView bytes) { return !UnlockNotebook(bytes, {}); }

FileImage ReadNotebookFile(const QString& path) { return ReadWholeFile(path, kMaxNotebookBytes); }

std::optional<FileError> WriteNotebookFile(const QString& path, const Folders& folders, QByteArrayView password,
                                           const std::function<void(QByteArrayView piece)>& written) {
    // Made and written in pieces of a few MiB through one buffer: no image of the whole file.
    constexpr qsizetype kPieceBytes = qsizetype(4) << 20;
    ImageWriter out(std::min(EstimatedSize(folders), kPieceBytes + (kPieceBytes >> 4)));
    qint64 total = 0;
    return WriteFileAtomically(
        path,
        [&](const PieceSink& write) {
            return Encode(folders, password, out, kPieceBytes, [&](QByteArrayView piece) {
                total += piece.size();
                if (total > kMaxNotebookBytes)
                    return false;
                if (written)
                    written(piece);
                return write(piece);
            });
        },
        [&] {
            return QStringLiteral("The notebook would take %1 MiB; Zelvo keeps notebooks of up to %2 MiB.")
                .arg(MebibytesText(EncodeNotebook(folders, password).size()), MebibytesText(kMaxNotebookBytes));
        });
}

} // namespace zelvo::core
