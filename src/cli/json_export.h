#pragma once

#include "core/byte_buffer.h"
#include "core/notebook_file.h"

#include <QByteArrayView>
#include <functional>
#include <memory>

namespace zelvo::cli {

// The folders as `zelvo-cli export` writes them: {"folders": [{"name": ..., "text": ...}, ...]} in
// QJsonDocument's indented form, byte for byte, with the text's line ends as "\n". Written in one pass
// over the stored bytes (valid UTF-8, as the notebook reader leaves them), without a converted copy of
// any folder, and handed to `write` in pieces of about a mebibyte.
void ExportJson(const core::Folders& folders, const std::function<void(QByteArrayView)>& write);

// The same for the folders of a reading as it hands them out (NotebookStream): each folder is written
// once it has ended and its encoding is known (StoredFolderEncoding), its text gathered in one buffer that the next
// folder uses again. finish() writes the end of the JSON and what is left of it.
class JsonExporter final : public core::NotebookSink {
public:
    explicit JsonExporter(std::function<void(QByteArrayView)> write);
    ~JsonExporter() override;

    void beginFolder(QByteArrayView name) override;
    void contentLine(QByteArrayView text) override;
    void endFolder() override;
    // One folder of stored bytes (valid UTF-8).
    void folder(QByteArrayView name, QByteArrayView text);
    void finish();
    // Whether a piece of the JSON has been handed to `write` yet.
    bool wroteAny() const { return m_wrote; }

private:
    class Writer;
    std::function<void(QByteArrayView)> m_write;
    std::unique_ptr<Writer> m_out;
    bool m_wrote = false;
    bool m_first = true;
    QByteArray m_name;
    core::ByteBuffer m_text; // the current folder's text, the buffer kept for the next one
};

} // namespace zelvo::cli
