// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_export.h"

#include "cli/name_list.h"
#include "core/byte_buffer.h"
#include "core/byte_scan.h"
#include "core/text_encoding.h"

#include <QByteArray>
#include <cstring>
#include <optional>
#include <vector>

namespace zelvo::cli {

namespace {

constexpr qsizetype kPiece = qsizetype(1) << 20;

// The bytes a JSON string cannot hold as they are.
constexpr core::ByteClass kEscaped = core::ByteClass::Below(0x20).orOf('"', '\\');

// The JSON around the folders, as QJsonDocument indents it.
constexpr QByteArrayView kJsonStart = "{\n    \"folders\": [";
constexpr QByteArrayView kJsonEnd = "\n    ]\n}\n";
constexpr QByteArrayView kFirstFolder = "\n        {\n            \"name\": ";
constexpr QByteArrayView kNextFolder = ",\n        {\n            \"name\": ";
constexpr QByteArrayView kText = ",\n            \"text\": ";
constexpr QByteArrayView kFolderEnd = "\n        }";
// The end of a folder's text string, its end, and the next folder's start.
constexpr QByteArrayView kNextFolderAfterText = "\"\n        },\n        {\n            \"name\": ";

// The bytes as they stand inside a JSON string; with `text`, CR LF and a lone CR as "\n". The runs
// between bytes to escape are copied as they are.
void AppendEscaped(core::ByteBuffer& out, QByteArrayView bytes, bool text) {
    static const char hex[] = "0123456789abcdef";
    const qsizetype size = bytes.size();
    core::ByteScanner<kEscaped> escapes(bytes);
    for (qsizetype i = 0; i < size;) {
        const qsizetype special = escapes.next(i);
        out.append(bytes.sliced(i, special - i));
        if (special == size)
            return;
        const auto c = static_cast<unsigned char>(bytes[special]);
        i = special + 1;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            if (text && i < size && bytes[i] == '\n')
                ++i;
            out.append(text ? "\\n" : "\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default: {
            const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(QByteArrayView(u, 6));
        }
        }
    }
}

// A line of bytes 32 to 255, as a reading in blocks hands them out (readable kBlockPadding bytes past
// its end), inside a JSON string: only '"' and '\\' are escaped, and sixteen bytes at a time are copied
// before they are looked at. Whether it is ASCII.
bool AppendEscapedLine(core::ByteBuffer& out, QByteArrayView line) {
    static_assert(core::kBlockPadding >= 16);
    constexpr core::ByteClass kQuotes = core::ByteClass::Of('"', '\\');
    constexpr core::ByteClass kHigh = core::ByteClass::AtLeast(0x80);
    const qsizetype size = line.size();
    const char* const src = line.data();
    const qsizetype room = 2 * size + 16; // every byte escaped, and a whole sixteen at the end
    char* const start = out.extend(room);
    char* dst = start;
    std::uint32_t high = 0;
    for (qsizetype i = 0; i < size; i += 16) {
        // The last sixteen may reach past the line: only its own bytes count.
        const std::uint32_t own = size - i >= 16 ? 0xffffu : (1u << (size - i)) - 1;
        const qsizetype count = std::min<qsizetype>(16, size - i);
        high |= core::Match16<kHigh>(src + i) & own;
        if ((core::Match16<kQuotes>(src + i) & own) == 0) {
            std::memcpy(dst, src + i, 16);
            dst += count;
            continue;
        }
        for (qsizetype k = i; k < i + count; ++k) {
            if (src[k] == '"' || src[k] == '\\')
                *dst++ = '\\';
            *dst++ = src[k];
        }
    }
    out.truncate(out.size() - room + (dst - start));
    return high == 0;
}

} // namespace

class JsonExporter::Writer {
public:
    explicit Writer(const std::function<void(QByteArrayView)>& write) : m_write(write), m_out(kPiece + 64) {}

    void raw(QByteArrayView bytes) {
        m_out.append(bytes);
        flushFull();
    }

    // A JSON string of the bytes (see AppendEscaped).
    void string(QByteArrayView bytes, bool text) {
        m_out.append('"');
        escaped(bytes, text);
        m_out.append('"');
    }

    // The inside of a JSON string of the bytes, a piece of them at a time so that a long text is not
    // held twice; a piece does not end between a CR and its LF.
    void escaped(QByteArrayView bytes, bool text) {
        const qsizetype size = bytes.size();
        for (qsizetype i = 0; i < size;) {
            qsizetype end = std::min(size, i + kPiece);
            if (end < size && bytes[end - 1] == '\r' && bytes[end] == '\n')
                ++end;
            AppendEscaped(m_out, bytes.sliced(i, end - i), text);
            i = end;
            flushFull();
        }
    }

    void finish() {
        if (!m_out.isEmpty())
            m_write(m_out.written());
        m_out.restart();
    }

private:
    void flushFull() {
        if (m_out.size() >= kPiece) {
            m_write(m_out.written());
            m_out.restart();
        }
    }

    const std::function<void(QByteArrayView)>& m_write;
    core::ByteBuffer m_out;
};

JsonExporter::JsonExporter(std::function<void(QByteArrayView)> write)
    : m_write([this, write = std::move(write)](QByteArrayView piece) {
          m_wrote = true;
          write(piece);
      }),
      m_out(std::make_unique<Writer>(m_write)) {
    m_out->raw(kJsonStart);
}

JsonExporter::~JsonExporter() = default;

void JsonExporter::beginFolder(QByteArrayView name) {
    m_name = name.toByteArray();
    m_text.restart();
    // A folder whose name is ASCII is written as it is read, up to its first line that is not ASCII (the
    // JSON of ASCII is the same in either encoding); from there on, its text is gathered.
    m_streaming = core::IsAscii(name);
    if (!m_streaming)
        return;
    m_out->raw(m_first ? kFirstFolder : kNextFolder);
    m_first = false;
    m_out->string(name, false);
    m_out->raw(kText);
    m_out->raw("\"");
}

void JsonExporter::contentLine(QByteArrayView text) {
    if (m_streaming && m_text.isEmpty() && core::IsAscii(text)) {
        m_out->escaped(text, true);
        m_out->raw("\\n"); // the line's CR LF
        return;
    }
    m_text.append(text);
    m_text.append("\r\n");
}

void JsonExporter::endFolder() {
    const QByteArrayView text = m_text.written();
    if (m_streaming) {
        if (core::IsValidUtf8(text))
            m_out->escaped(text, true);
        else
            m_out->escaped(core::Cp1252ToUtf8(text), true);
        m_out->raw("\"");
        m_out->raw(kFolderEnd);
    } else if (core::StoredFolderEncoding(m_name, text) == core::StoredEncoding::Cp1252) {
        folder(core::Cp1252ToUtf8(m_name), core::Cp1252ToUtf8(text));
    } else {
        folder(m_name, text);
    }
}

void JsonExporter::folder(QByteArrayView name, QByteArrayView text) {
    m_out->raw(m_first ? kFirstFolder : kNextFolder);
    m_first = false;
    m_out->string(name, false);
    m_out->raw(kText);
    m_out->string(text, true);
    m_out->raw(kFolderEnd);
}

void JsonExporter::finish() {
    m_out->raw(kJsonEnd);
    m_out->finish();
}

// One block's JSON, made in a worker thread, in parts: the lines of the folder open before the block's
// first header, then each folder that begins in the block. For each, whether its bytes in the block are
// UTF-8, and where its first line with a byte from 0x80 up begins (the JSON before it is the same
// whatever the folder's encoding).
class BlockExporter::Block final : public core::BlockSink {
public:
    static constexpr qsizetype kNone = -1;
    struct Part {
        qsizetype at;           // in the block's JSON: for a folder, the piece that ends the one before and begins it
        qsizetype high = kNone; // where its first line that is not ASCII begins; the name counts from `at`
        bool utf8 = true;
    };

    explicit Block(BlockExporter& exporter) : m_exporter(exporter), m_out(2 * core::NotebookStream::kBlockBytes) {}

    void begin(bool startsFile) override {
        m_out.restart();
        m_parts.assign(1, Part{0});
        m_startsFile = startsFile;
    }
    void beginFolder(QByteArrayView name) override {
        const bool first = m_startsFile && m_parts.size() == 1;
        m_parts.push_back({m_out.size()});
        m_out.append(first ? kFirstFolder : kNextFolderAfterText);
        m_out.append('"');
        check(name, m_parts.back().at, AppendEscapedLine(m_out, name));
        m_out.append('"');
        m_out.append(kText);
        m_out.append('"');
    }
    void contentLine(QByteArrayView text) override {
        const qsizetype at = m_out.size();
        check(text, at, AppendEscapedLine(m_out, text));
        m_out.append("\\n"); // the line's CR LF
    }
    bool handOn() override { return m_exporter.take(*this); }

    QByteArrayView json() const { return m_out.written(); }
    // The part before the first header first, then one for each folder that begins in the block.
    const std::vector<Part>& parts() const { return m_parts; }

private:
    void check(QByteArrayView bytes, qsizetype at, bool ascii) {
        if (ascii)
            return;
        Part& part = m_parts.back();
        if (part.high == kNone)
            part.high = at;
        part.utf8 = part.utf8 && core::IsValidUtf8(bytes);
    }

    BlockExporter& m_exporter;
    core::ByteBuffer m_out;
    std::vector<Part> m_parts;
    bool m_startsFile = false;
};

BlockExporter::BlockExporter(std::function<void(QByteArrayView)> write, std::optional<Verdicts> verdicts,
                             qsizetype holdBytes)
    : m_write(std::move(write)), m_verdicts(std::move(verdicts)), m_holdBytes(holdBytes), m_pending(kPiece) {
    m_pending.append(kJsonStart);
}

BlockExporter::~BlockExporter() = default;

std::unique_ptr<core::BlockSink> BlockExporter::makeBlock() { return std::make_unique<Block>(*this); }

std::optional<bool> BlockExporter::knownUtf8() const {
    const qsizetype open = m_folders - 1;
    if (!m_verdicts || open < 0 || open >= qsizetype(m_verdicts->size()))
        return std::nullopt;
    return (*m_verdicts)[std::size_t(open)];
}

bool BlockExporter::take(const Block& block) {
    const bool going = takeParts(block);
    flushRun();
    return going;
}

bool BlockExporter::takeParts(const Block& block) {
    const QByteArrayView json = block.json();
    const std::vector<Block::Part>& parts = block.parts();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Block::Part& part = parts[i];
        const qsizetype end = i + 1 < parts.size() ? parts[i + 1].at : json.size();
        if (i > 0) {
            releaseHeld(); // a folder begins, and the one before ends
            m_open = true;
            m_openUtf8 = true;
            ++m_folders;
        }
        m_openUtf8 = m_openUtf8 && part.utf8;
        const QByteArrayView bytes = json.sliced(part.at, end - part.at);
        if (const std::optional<bool> utf8 = knownUtf8()) {
            // The JSON was made of the stored bytes, its escapes ASCII: converted, it is what the
            // converted bytes make.
            if (*utf8) {
                give(bytes);
            } else {
                flushRun();
                out(core::Cp1252ToUtf8(bytes));
            }
            continue;
        }
        qsizetype from = part.at;
        if (m_held.isEmpty()) {
            // The JSON of the ASCII lines before the first other one is the same in either encoding.
            from = part.high == Block::kNone ? end : part.high;
            give(json.sliced(part.at, from - part.at));
        }
        m_held.append(json.sliced(from, end - from));
        if (m_held.size() > m_holdBytes) {
            m_needsVerdict = true;
            return false;
        }
    }
    return true;
}

void BlockExporter::give(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    if (!m_run.isEmpty() && m_run.data() + m_run.size() == bytes.data()) {
        m_run = QByteArrayView(m_run.data(), m_run.size() + bytes.size());
        return;
    }
    flushRun();
    m_run = bytes;
}

void BlockExporter::flushRun() {
    out(m_run);
    m_run = {};
}

void BlockExporter::releaseHeld() {
    if (m_held.isEmpty())
        return;
    flushRun();
    if (m_openUtf8)
        out(m_held.written());
    else
        out(core::Cp1252ToUtf8(m_held.written()));
    m_held.restart();
}

void BlockExporter::out(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    // Nothing goes out before the first piece is whole.
    if (m_written == 0 && m_pending.size() + bytes.size() < kPiece) {
        m_pending.append(bytes);
        return;
    }
    write(m_pending.written());
    m_pending.restart();
    write(bytes);
}

void BlockExporter::finish() {
    releaseHeld();
    if (m_open) {
        m_pending.append('"');
        m_pending.append(kFolderEnd);
    }
    m_pending.append(kJsonEnd);
    write(m_pending.written());
    m_pending.restart();
}

void BlockExporter::write(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    m_write(bytes);
    m_written += bytes.size();
}

namespace {

// `write` for the bytes after the first `skip`: what a reading writes again that went out before.
std::function<void(QByteArrayView)> After(qsizetype skip, const std::function<void(QByteArrayView)>& write) {
    return [&write, skip](QByteArrayView piece) mutable {
        const qsizetype skipped = std::min(skip, piece.size());
        skip -= skipped;
        if (skipped < piece.size())
            write(piece.sliced(skipped));
    };
}

// Whether each folder is UTF-8, from a reading in blocks that keeps nothing; nothing known when that
// reading does not read the file whole.
std::optional<BlockExporter::Verdicts> FolderVerdicts(core::NotebookStream& stream, QByteArrayView password,
                                                      int threads, qsizetype blockBytes) {
    BlockExporter::Verdicts verdicts;
    FolderEncodings folders([&](QByteArrayView, bool utf8) {
        verdicts.push_back(utf8);
        return true;
    });
    const core::BlockReading reading = stream.readInBlocks(
        password, [&] { return folders.makeBlock(); }, threads, blockBytes);
    if (reading != core::BlockReading::Whole || !folders.finish())
        return std::nullopt;
    return verdicts;
}

} // namespace

ExportEnd ExportReading(core::NotebookStream& stream, QByteArrayView password,
                        const std::function<void(QByteArrayView)>& write, int threads, qsizetype blockBytes,
                        qsizetype holdBytes) {
    qsizetype written = 0;
    std::optional<BlockExporter::Verdicts> verdicts;
    for (;;) {
        BlockExporter blocks(After(written, write), verdicts, holdBytes);
        const auto reading = stream.readInBlocks(
            password, [&] { return blocks.makeBlock(); }, threads, blockBytes);
        if (reading == core::BlockReading::Whole) {
            blocks.finish();
            return {core::ReadingEnd::Opened, true};
        }
        written = std::max(written, blocks.written());
        if (!blocks.needsVerdict() || verdicts)
            break;
        verdicts = FolderVerdicts(stream, password, threads, blockBytes);
        if (!verdicts)
            break;
    }
    JsonExporter out(After(written, write));
    const core::ReadingEnd end = stream.read(password, out);
    if (end == core::ReadingEnd::Opened)
        out.finish();
    return {end, written > 0 || out.wroteAny()};
}

void ExportJson(const core::Folders& folders, const std::function<void(QByteArrayView)>& write) {
    JsonExporter out(write);
    for (const core::Folder& folder : folders)
        out.folder(folder.name, folder.text);
    out.finish();
}

} // namespace zelvo::cli
