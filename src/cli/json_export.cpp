#include "cli/json_export.h"

#include "core/byte_scan.h"

#include <QByteArray>
#include <cstring>

namespace zelvo::cli {

namespace {

constexpr qsizetype kPiece = qsizetype(1) << 20;

// The bytes a JSON string cannot hold as they are.
constexpr core::ByteClass kEscaped = core::ByteClass::Below(0x20).orOf('"', '\\');

// The length of the run of bytes from `p` that are written as they are.
qsizetype plainRun(const unsigned char* p, qsizetype size) {
    return core::FindFirstOf<kEscaped>(QByteArrayView(p, size));
}

class Writer {
public:
    explicit Writer(const std::function<void(QByteArrayView)>& write) : m_write(write) { m_out.reserve(kPiece + 64); }

    void raw(QByteArrayView bytes) {
        m_out.append(bytes);
        flushFull();
    }

    // A JSON string of the bytes; with `text`, CR LF and a lone CR are written as one "\n".
    void string(QByteArrayView bytes, bool text) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const qsizetype size = bytes.size();
        m_out.append('"');
        for (qsizetype i = 0; i < size;) {
            const qsizetype run = plainRun(p + i, std::min(size - i, kPiece));
            m_out.append(reinterpret_cast<const char*>(p + i), run);
            i += run;
            flushFull();
            if (i == size || run == kPiece)
                continue;
            const unsigned char c = p[i++];
            if (c == '\r' && text) {
                if (i < size && p[i] == '\n')
                    ++i;
                m_out.append("\\n");
            } else {
                escape(c);
            }
        }
        m_out.append('"');
    }

    void finish() {
        if (!m_out.isEmpty())
            m_write(m_out);
        m_out.resize(0);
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
            m_out.append(u, 6);
        }
        }
    }

    void flushFull() {
        if (m_out.size() >= kPiece) {
            m_write(m_out);
            m_out.resize(0); // keeps the buffer
        }
    }

    const std::function<void(QByteArrayView)>& m_write;
    QByteArray m_out;
};

} // namespace

void ExportJson(const core::Folders& folders, const std::function<void(QByteArrayView)>& write) {
    Writer out(write);
    out.raw("{\n    \"folders\": [");
    bool first = true;
    for (const core::Folder& folder : folders) {
        out.raw(first ? "\n        {\n            \"name\": " : ",\n        {\n            \"name\": ");
        first = false;
        out.string(folder.name, false);
        out.raw(",\n            \"text\": ");
        out.string(folder.text, true);
        out.raw("\n        }");
    }
    out.raw("\n    ]\n}\n");
    out.finish();
}

} // namespace zelvo::cli
