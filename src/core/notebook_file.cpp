#include "core/notebook_file.h"

#include "core/atomic_file.h"
#include "core/key_stream.h"
#include "core/text_encoding.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace zelvo::core {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kTab = '\t';
constexpr char kEndOfFile = 26;
constexpr qsizetype kTabSpaces = 8;
constexpr QByteArrayView kLineEnd("\r\n");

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
    const qsizetype tabs = std::memchr(src, kTab, static_cast<size_t>(size)) ? line.count(kTab) : 0;
    char* dst = out.extend(size + tabs * (kTabSpaces - 1));
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = src[i];
        if (c >= 32) {
            *dst++ = static_cast<char>(c);
        } else if (c == kTab) {
            std::memset(dst, ' ', kTabSpaces);
            dst += kTabSpaces;
        } else {
            *dst++ = ' ';
        }
    }
}

// Calls `fn` with each content line of a folder's text: pieces between CR LF or lone CR, the empty
// piece after a final line break left out.
template <typename Fn>
void ForEachContentLine(QByteArrayView text, Fn&& fn) {
    qsizetype pos = 0;
    while (pos < text.size()) {
        const void* found = std::memchr(text.data() + pos, kCR, static_cast<size_t>(text.size() - pos));
        if (!found) {
            fn(text.sliced(pos));
            return;
        }
        const qsizetype cr = static_cast<const char*>(found) - text.data();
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

Folder MakeFolder(QByteArray name, QByteArray text) {
    // A folder is judged as a whole: old notebooks were written in Windows-1252.
    if (!IsValidUtf8(name) || !IsValidUtf8(text))
        return Folder{Cp1252ToUtf8(name), Cp1252ToUtf8(text)};
    return Folder{std::move(name), std::move(text)};
}

} // namespace

bool IsFolderHeader(QByteArrayView line) {
    return !line.isEmpty() && line.front() == '[' && line.back() == ']';
}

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

QByteArray EncodeNotebook(const Folders& folders, QByteArrayView password) {
    qsizetype estimate = kLineEnd.size();
    for (const Folder& folder : folders)
        estimate += folder.name.size() + folder.text.size() + folder.text.size() / 16 + 8;
    ImageWriter out(estimate);
    KeyStream stream;
    stream.ComputeRandSeed(password);
    for (const Folder& folder : folders) {
        AppendDataLine(out, stream, "[", folder.name, "]");
        ForEachContentLine(folder.text, [&](QByteArrayView line) { AppendDataLine(out, stream, " ", line, {}); });
    }
    AppendBytes(out, kLineEnd); // the trailing empty line, not enciphered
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

Folders DecodeNotebook(QByteArrayView bytes, QByteArrayView password) {
    // One writable copy of the whole image, deciphered line by line in place.
    QByteArray buffer = bytes.toByteArray();
    char* const base = buffer.data();
    LineReader reader(QByteArrayView(base, buffer.size()));
    KeyStream stream;
    stream.ComputeRandSeed(password);
    const auto nextLine = [&]() {
        const QByteArrayView line = reader.readLineView();
        if (!line.isEmpty())
            stream.Crypt(base + (line.data() - base), line.size(), false);
        return line;
    };

    Folders folders;
    QByteArrayView line = nextLine();
    if (line.isEmpty())
        return folders;

    QByteArray name;
    QByteArray text;
    bool headerSeen = false;
    const auto handle = [&](QByteArrayView current) {
        if (IsFolderHeader(current)) {
            if (headerSeen)
                folders.push_back(MakeFolder(std::move(name), std::move(text)));
            name = current.sliced(1, current.size() - 2).toByteArray();
            text = QByteArray();
            headerSeen = true;
        } else {
            if (current.size() > 1)
                text.append(current.sliced(1));
            text.append(kLineEnd);
        }
    };
    for (;;) {
        handle(line);
        line = nextLine();
        if (reader.atEnd()) {
            // A file written by the program ends with an empty line that is no content line; a
            // hand-made file may end without it, and then its last line is kept.
            if (!line.isEmpty())
                handle(line);
            break;
        }
    }
    folders.push_back(MakeFolder(std::move(name), std::move(text)));
    return folders;
}

QByteArray FirstLine(QByteArrayView bytes) { return LineReader(bytes).readLine(); }

bool NeedsPassword(QByteArrayView bytes) {
    LineReader reader(bytes);
    const QByteArrayView first = reader.readLineView();
    if (first.isEmpty())
        return false;
    if (!IsFolderHeader(first))
        return true;
    const QByteArrayView second = reader.readLineView();
    if (second.isEmpty())
        return false;
    return !IsFolderHeader(second) && second.front() != ' ';
}

bool PasswordOpens(QByteArrayView bytes, QByteArrayView password) {
    QByteArray line = FirstLine(bytes);
    KeyStream stream;
    stream.ComputeRandSeed(password);
    stream.Crypt(line, false);
    return IsFolderHeader(line);
}

FileImage ReadNotebookFile(const QString& path) {
    FileImage image;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        image.status = QFileInfo::exists(path) ? ReadStatus::CannotOpen : ReadStatus::Missing;
        if (image.status == ReadStatus::CannotOpen)
            image.reason = file.errorString();
        return image;
    }
    // Sized by the file's length; a file that grows meanwhile is still read to its end.
    image.bytes.resize(std::max<qint64>(file.size(), 0) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == image.bytes.size())
            image.bytes.resize(filled + std::max<qsizetype>(filled / 2, 64 * 1024));
        const qint64 n = file.read(image.bytes.data() + filled, image.bytes.size() - filled);
        if (n < 0) {
            image.status = ReadStatus::Incomplete;
            image.reason = file.errorString();
            break;
        }
        if (n == 0)
            break;
        filled += n;
    }
    image.bytes.truncate(filled);
    return image;
}

std::optional<FileError> WriteNotebookFile(const QString& path, const Folders& folders, QByteArrayView password) {
    return WriteFileAtomically(path, EncodeNotebook(folders, password));
}

} // namespace zelvo::core
