// SPDX-License-Identifier: GPL-3.0-or-later
#include "notebook_reading_reference.h"

#include "core/byte_scan.h"
#include "core/key_stream.h"
#include "core/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <vector>

// The reader that read a file image whole, in one pass over a copy deciphered in place: the reference
// that reading a file line by line from pieces must match in every outcome.
namespace zelvo::core::reference {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kEndOfFile = 26;
constexpr QByteArrayView kLineEnd("\r\n");
constexpr ByteClass kControlBytes = ByteClass::Below(32);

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

std::optional<DecodedNotebook> WholeImageUnlock(QByteArrayView bytes, QByteArrayView password) {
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
    bool lineControls = false; // a control byte inside the line last read
    enum class LineEnd { None, Cr, CrLf };
    struct Line {
        QByteArrayView text;
        LineEnd end;
    };
    const auto nextLine = [&]() {
        const qsizetype start = pos;
        qsizetype end = controls.next(pos);
        lineControls = false;
        while (end < size && base[end] != kCR) {
            writerShape = false; // a control byte inside the line
            lineControls = true;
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

    // An enciphered file that breaks after it deciphered right for kLinesBeforeDamage lines: damaged at
    // the line after them, and read up to it.
    const auto damagedHere = [&]() -> std::optional<DecodedNotebook> {
        if (lineCount < kLinesBeforeDamage)
            return std::nullopt;
        finishFolder();
        result.damagedAtLine = lineCount + 1;
        result.strayEndOfFile.reset();
        return result;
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
        bool whole = false; // the last line, whole, without the trailing empty line after it
        if (!last)
            writerShape = writerShape && line.end == LineEnd::CrLf && !line.text.isEmpty();
        else if (cut && line.end == LineEnd::None && lineCount > 0)
            prefix = true;
        else if (!cut || line.end != LineEnd::CrLf) {
            whole = !cut && line.end == LineEnd::CrLf && !lineControls;
            writerShape = false; // a hand-made file's last line, without the trailing empty line
        }
        if (lineCount > 0 && notebookLines) {
            const QByteArrayView text = line.text;
            notebookLines =
                !text.isEmpty() && (text.front() == ' ' || (prefix ? text.front() == '[' : IsFolderHeader(text)));
        }
        if (enciphered && !(writerShape && notebookLines)) {
            if (whole && notebookLines) {
                handle(line.text);
                ++lineCount;
            }
            return damagedHere();
        }
        handle(line.text);
        ++lineCount;
        if (last)
            break;
        line = nextLine();
    }
    if (enciphered && !writerShape)
        return damagedHere();
    finishFolder();
    // A plain reading that an enciphered file could give by chance: the password is asked for. One
    // empty folder alone leaves only its name to tell.
    if (!enciphered && writerShape && !(notebookLines && allText && (lineCount > 1 || allUtf8)))
        return std::nullopt;
    return result;
}

} // namespace zelvo::core::reference
