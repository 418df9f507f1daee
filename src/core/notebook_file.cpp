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

bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }

// Appends `line` with TAB as eight spaces and every other control byte as a space; runs of ordinary
// bytes are copied whole.
void AppendTransformed(QByteArray& out, QByteArrayView line) {
    qsizetype run = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!IsControl(c))
            continue;
        out.append(line.sliced(run, i - run));
        out.append(c == kTab ? kTabSpaces : 1, ' ');
        run = i + 1;
    }
    out.append(line.sliced(run));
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

// One enciphered line of the file: `prefix`, the transformed body, `suffix`, then CR LF.
void AppendDataLine(QByteArray& out, KeyStream& stream, QByteArrayView prefix, QByteArrayView body,
                    QByteArrayView suffix) {
    const qsizetype start = out.size();
    out.append(prefix);
    AppendTransformed(out, body);
    out.append(suffix);
    stream.Crypt(out.data() + start, out.size() - start, true);
    out.append(kLineEnd);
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
    QByteArray out;
    out.reserve(line.size());
    AppendTransformed(out, line);
    return out;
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
    QByteArray out;
    out.reserve(estimate);

    KeyStream stream;
    stream.ComputeRandSeed(password);
    for (const Folder& folder : folders) {
        AppendDataLine(out, stream, "[", folder.name, "]");
        ForEachContentLine(folder.text, [&](QByteArrayView line) { AppendDataLine(out, stream, " ", line, {}); });
    }
    out.append(kLineEnd); // the trailing empty line, not enciphered
    return out;
}

bool LineReader::atEnd() const { return m_pos >= m_bytes.size() || m_bytes[m_pos] == kEndOfFile; }

QByteArrayView LineReader::readLineView() {
    if (atEnd())
        return {};
    const qsizetype start = m_pos;
    const qsizetype size = m_bytes.size();
    const char* const data = m_bytes.data();
    qsizetype end = start;
    while (end < size && data[end] != kCR && data[end] != kEndOfFile)
        ++end;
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
