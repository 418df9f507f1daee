#include "cli/json_export.h"

#include "core/byte_buffer.h"
#include "core/byte_scan.h"
#include "core/text_encoding.h"

#include <QByteArray>
#include <cstring>

namespace zelvo::cli {

namespace {

constexpr qsizetype kPiece = qsizetype(1) << 20;

// The bytes a JSON string cannot hold as they are.
constexpr core::ByteClass kEscaped = core::ByteClass::Below(0x20).orOf('"', '\\');

} // namespace

class JsonExporter::Writer {
public:
    explicit Writer(const std::function<void(QByteArrayView)>& write) : m_write(write), m_out(kPiece + 64) {}

    void raw(QByteArrayView bytes) {
        m_out.append(bytes);
        flushFull();
    }

    // A JSON string of the bytes; with `text`, CR LF and a lone CR are written as one "\n". The runs
    // between bytes to escape are copied as they are, at most a piece at a time.
    void string(QByteArrayView bytes, bool text) {
        const qsizetype size = bytes.size();
        core::ByteScanner<kEscaped> escapes(bytes);
        m_out.append('"');
        qsizetype special = escapes.next(0);
        for (qsizetype i = 0; i < size;) {
            const qsizetype end = std::min(special, i + kPiece);
            m_out.append(bytes.sliced(i, end - i));
            i = end;
            flushFull();
            if (i == size || i != special)
                continue;
            const auto c = static_cast<unsigned char>(bytes[i++]);
            if (c == '\r' && text) {
                if (i < size && bytes[i] == '\n')
                    ++i;
                m_out.append("\\n");
            } else {
                escape(c);
            }
            special = escapes.next(i);
        }
        m_out.append('"');
    }

    void finish() {
        if (!m_out.isEmpty())
            m_write(m_out.written());
        m_out.restart();
    }

private:
    void escape(unsigned char c) {
        static const char hex[] = "0123456789abcdef";
        switch (c) {
        case '"':
            m_out.append("\\\"");
            break;
        case '\\':
            m_out.append("\\\\");
            break;
        case '\b':
            m_out.append("\\b");
            break;
        case '\f':
            m_out.append("\\f");
            break;
        case '\n':
            m_out.append("\\n");
            break;
        case '\r':
            m_out.append("\\r");
            break;
        case '\t':
            m_out.append("\\t");
            break;
        default: {
            const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            m_out.append(QByteArrayView(u, 6));
        }
        }
    }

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
    m_out->raw("{\n    \"folders\": [");
}

JsonExporter::~JsonExporter() = default;

void JsonExporter::beginFolder(QByteArrayView name) {
    m_name = name.toByteArray();
    m_text.restart();
}

void JsonExporter::contentLine(QByteArrayView text) {
    m_text.append(text);
    m_text.append("\r\n");
}

void JsonExporter::endFolder() {
    if (core::StoredFolderEncoding(m_name, m_text.written()) == core::StoredEncoding::Cp1252)
        folder(core::Cp1252ToUtf8(m_name), core::Cp1252ToUtf8(m_text.written()));
    else
        folder(m_name, m_text.written());
}

void JsonExporter::folder(QByteArrayView name, QByteArrayView text) {
    m_out->raw(m_first ? "\n        {\n            \"name\": " : ",\n        {\n            \"name\": ");
    m_first = false;
    m_out->string(name, false);
    m_out->raw(",\n            \"text\": ");
    m_out->string(text, true);
    m_out->raw("\n        }");
}

void JsonExporter::finish() {
    m_out->raw("\n    ]\n}\n");
    m_out->finish();
}

void ExportJson(const core::Folders& folders, const std::function<void(QByteArrayView)>& write) {
    JsonExporter out(write);
    for (const core::Folder& folder : folders)
        out.folder(folder.name, folder.text);
    out.finish();
}

} // namespace zelvo::cli
