// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/atomic_file.h"
#include "core/notebook_blocks.h"
#include "core/notebook_file.h"
#include "core/notebook_format.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvo::core {

// A notebook read front to back through one buffer of a fixed size, its folders handed to a sink as
// they are read: for a reader that only passes them on (zelvo-cli export), so that nothing the size of
// the file is kept. The buffer grows only for a line longer than itself. A strong notebook, whose
// seal covers the whole file, is read whole and then handed out.
class NotebookStream {
public:
    static constexpr qsizetype kBufferBytes = 128 * 1024;

    // Opens the file (status() says whether that worked) and looks at its first bytes for its format.
    explicit NotebookStream(const QString& path, qsizetype bufferBytes = kBufferBytes);

    // Of the opening, then of the last reading.
    ReadStatus status() const { return m_file.status(); }
    const QString& reason() const { return m_file.reason(); }
    NotebookFormat::Kind format() const { return m_format; }
    // The header of a strong notebook, as its first bytes give it (not yet authenticated).
    const std::optional<strong::Header>& strongHeader() const { return m_strongHeader; }

    // Whether the notebook needs a password, decided from the whole file as NeedsPassword does: a legacy
    // file is read through once without one (a file that is enciphered usually ends that at its first
    // line), handing out nothing.
    bool needsPassword();

    // Reads the notebook with `password` (empty: none), handing every folder to `sink` as it is read.
    // Only Opened means that what the sink got is the notebook: on Refused or ReadFailed it got a part
    // of the file, or nothing.
    ReadingEnd read(QByteArrayView password, NotebookSink& sink);
    // A legacy notebook with a password read by several threads at once (ReadInBlocks), its lines handed
    // to sinks made by `makeSink`: Whole only for a file that read() opens to the same folders; on
    // Stopped, read() decides what the file is.
    BlockReading readInBlocks(QByteArrayView password, const std::function<std::unique_ptr<BlockSink>()>& makeSink,
                              int threads = BlockReadingThreads(), qsizetype blockBytes = kBlockBytes);
    static constexpr qsizetype kBlockBytes = 64 * 1024;
    // What the last reading found besides the folders: where it ended early, if it did.
    const DecodedNotebook& notebook() const { return m_notebook; }

private:
    ReadingEnd readLegacy(QByteArrayView password, NotebookSink* sink);
    ReadingEnd readStrong(QByteArrayView password, NotebookSink& sink);
    // The whole file; nothing when it cannot be read.
    std::optional<QByteArray> readWhole();
    // Whether the file begins as a hand-made text file may and the program never writes one: with a
    // byte-order mark, or with a first line ended by an LF alone. An enciphered file does neither, so it
    // is never read whole for the sake of HandMadeTextAsWritten.
    bool beginsLikeHandMadeText();

    // A hand-made text file that is plain only as the program would have written it (OpenPlain): that
    // image, read instead of the file, and where a stray byte 26 stands in the file itself.
    struct HandMade {
        QByteArray text;
        std::optional<qsizetype> strayEndOfFile;
    };

    FileReader m_file;
    qsizetype m_bufferBytes;
    NotebookFormat::Kind m_format = NotebookFormat::Kind::Legacy;
    std::optional<strong::Header> m_strongHeader;
    bool m_atStart = true; // nothing read since the file was opened or rewound
    DecodedNotebook m_notebook;
    std::optional<HandMade> m_handMade;
};

} // namespace zelvo::core
