// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/byte_buffer.h"
#include "core/notebook_blocks.h"
#include "core/notebook_file.h"
#include "core/notebook_stream.h"

#include <QByteArrayView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo::cli {

// The folders as `zelvo-cli export` writes them: {"folders": [{"name": ..., "text": ...}, ...]} in
// QJsonDocument's indented form, byte for byte, with the text's line ends as "\n". Written in one pass
// over the stored bytes (valid UTF-8, as the notebook reader leaves them), without a converted copy of
// any folder, and handed to `write` in pieces of about a mebibyte.
void ExportJson(const core::Folders& folders, const std::function<void(QByteArrayView)>& write);

// The same for the folders of a reading as it hands them out (NotebookStream). A folder's encoding
// (StoredFolderEncoding) is known once it has ended: its ASCII lines are written as they come, up to its
// first other line (or from the start, for a name that is not ASCII); the rest of its text is gathered
// in one buffer that the next folder uses again and written at its end. finish() writes the end of the
// JSON and what is left of it.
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
    bool m_streaming = false; // the current folder's name and lines so far went out
    core::ByteBuffer m_text;  // the current folder's text from its first line that is not ASCII
};

// The same JSON for a notebook read in blocks by several threads (NotebookStream::readInBlocks): each
// block's part of it is made in its worker thread from the stored bytes, and the parts are put together
// here in file order. What goes out is byte for byte what JsonExporter writes for the same reading, and
// nothing goes out before the first mebibyte of it.
//
// One byte that is not UTF-8 makes a whole folder Windows-1252 (written converted), and that is known
// only at the folder's end. The JSON of ASCII lines is the same either way and goes out at once; from a
// folder's first line with other bytes on, its JSON is held until the folder ends, up to `holdBytes`.
// Past that, the reading stops and needsVerdict() says so: a reading that knows each folder's encoding
// (`verdicts`, from FolderEncodings) then holds nothing.
class BlockExporter {
public:
    // For each folder in file order, whether it is UTF-8.
    using Verdicts = std::vector<bool>;

    explicit BlockExporter(std::function<void(QByteArrayView)> write, std::optional<Verdicts> verdicts = {},
                           qsizetype holdBytes = kHoldBytes);
    ~BlockExporter();
    BlockExporter(const BlockExporter&) = delete;
    BlockExporter& operator=(const BlockExporter&) = delete;

    static constexpr qsizetype kHoldBytes = qsizetype(4) << 20;

    // The sink of one block in flight.
    std::unique_ptr<core::BlockSink> makeBlock();
    // After a Whole reading: writes the rest of the JSON.
    void finish();
    // How many bytes of the JSON went out.
    qsizetype written() const { return m_written; }
    // The reading stopped in a folder whose JSON would have to be held longer than `holdBytes`.
    bool needsVerdict() const { return m_needsVerdict; }

private:
    class Block;
    bool take(const Block& block);
    bool takeParts(const Block& block);
    // Whether the open folder is UTF-8, when the verdicts say.
    std::optional<bool> knownUtf8() const;
    // Final JSON of the block being taken, in file order: runs of it go out together.
    void give(QByteArrayView bytes);
    void flushRun();
    void releaseHeld();
    // Final JSON, in file order.
    void out(QByteArrayView bytes);
    void write(QByteArrayView bytes);

    std::function<void(QByteArrayView)> m_write;
    std::optional<Verdicts> m_verdicts;
    qsizetype m_holdBytes;
    core::ByteBuffer m_pending; // final JSON not yet written: until the first piece is whole
    core::ByteBuffer m_held;    // the open folder's JSON from its first line that is not ASCII
    QByteArrayView m_run;       // final JSON of the block being taken, not yet handed to out()
    qsizetype m_written = 0;
    qsizetype m_folders = 0; // that have begun
    bool m_open = false;     // a folder has begun
    bool m_openUtf8 = true;  // its bytes so far are UTF-8
    bool m_needsVerdict = false;
};
// How an export of a reading ended, and whether a piece of the JSON was written.
struct ExportEnd {
    core::ReadingEnd end;
    bool wrote;
};

// The notebook of `stream` as JSON, read with `password` (empty: none), handed to `write` as it is made;
// whole only when the reading is Opened. A notebook with a password is read in blocks on `threads`
// threads first (a folder too long to hold costs a reading in blocks for the folders' encodings
// first, and then another); where that reading stops, the usual one reads the file again and writes
// only what did not go out yet.
ExportEnd ExportReading(core::NotebookStream& stream, QByteArrayView password,
                        const std::function<void(QByteArrayView)>& write, int threads = core::BlockReadingThreads(),
                        qsizetype blockBytes = core::NotebookStream::kBlockBytes,
                        qsizetype holdBytes = BlockExporter::kHoldBytes);

} // namespace zelvo::cli
