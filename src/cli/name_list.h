// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/byte_buffer.h"
#include "core/notebook_blocks.h"
#include "core/notebook_file.h"
#include "core/notebook_stream.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>

namespace zelvo::cli {

// The folders of a reading in blocks (NotebookStream::readInBlocks), handed to `folder` in file order,
// each with its name as stored and whether the folder is UTF-8 (StoredFolderEncoding: name and text
// together). The texts are looked at for their encoding alone and never kept: what is held is the
// names of the blocks in flight.
class FolderEncodings {
public:
    // False from `folder` stops the reading.
    using Folder = std::function<bool(QByteArrayView name, bool utf8)>;
    explicit FolderEncodings(Folder folder);
    ~FolderEncodings();
    FolderEncodings(const FolderEncodings&) = delete;
    FolderEncodings& operator=(const FolderEncodings&) = delete;

    // The sink of one block in flight.
    std::unique_ptr<core::BlockSink> makeBlock();
    // After a Whole reading: hands on the last folder; what `folder` said of it.
    bool finish();

private:
    class Block;
    bool take(const Block& block);
    bool endOpen();

    Folder m_folder;
    QByteArray m_name; // of the folder that has begun and not yet ended
    bool m_open = false;
    bool m_openUtf8 = true;
};

// The folder names as `zelvo-cli list` prints them, gathered from a reading that hands its folders to
// it (NotebookStream::read): each name as UTF-8 (converted from Windows-1252 as the folder is), one a
// line. The texts are looked at for their encoding alone and never kept.
class NameList final : public core::NotebookSink {
public:
    void beginFolder(QByteArrayView name) override;
    void contentLine(QByteArrayView text) override;
    void endFolder() override;
    // Appends a name of a folder that is UTF-8 or not.
    void add(QByteArrayView name, bool utf8);
    QByteArrayView names() const { return m_names.written(); }

private:
    core::ByteBuffer m_names;
    QByteArray m_name;
    bool m_utf8 = true;
};

// Whether a line of stored bytes (no CR LF in it) leaves a folder UTF-8: ASCII, or valid UTF-8.
bool LineIsUtf8(QByteArrayView line);

// The names of the notebook of `stream`, read with `password` (empty: none), into `names` as NameList
// gathers them; whole only when the reading is Opened. A notebook with a password is read in blocks on
// `threads` threads first; where that reading stops, the usual one reads the file again.
core::ReadingEnd ListReading(core::NotebookStream& stream, QByteArrayView password, QByteArray& names,
                             int threads = core::BlockReadingThreads(),
                             qsizetype blockBytes = core::NotebookStream::kBlockBytes);

} // namespace zelvo::cli
