// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_stream.h"

#include "core/key_stream.h"
#include "core/secure_memory.h"
#include "core/strong_format.h"

#include <algorithm>
#include <cstring>

namespace zelvo::core {

NotebookStream::NotebookStream(const QString& path, qsizetype bufferBytes)
    : m_file(path, kMaxNotebookBytes), m_bufferBytes(bufferBytes) {
    if (m_file.status() != ReadStatus::Ok)
        return;
    // The strong format's mark is at the start; a file too short to hold it is a legacy one.
    QByteArray start(strong::kHeaderSize, Qt::Uninitialized);
    qsizetype filled = 0;
    for (qsizetype n = 1; n > 0 && filled < start.size(); filled += n)
        n = std::max<qsizetype>(m_file.read(start.data() + filled, start.size() - filled), 0);
    m_atStart = false;
    if (strong::LooksStrong(QByteArrayView(start).first(filled))) {
        m_format = NotebookFormat::Kind::Strong;
        m_strongHeader = strong::ParseHeader(QByteArrayView(start).first(filled));
    }
}

bool NotebookStream::needsPassword() {
    if (m_format == NotebookFormat::Kind::Strong)
        return true;
    if (readLegacy({}, nullptr) == ReadingEnd::Opened)
        return false;
    // Refused at its first line, as a file with LF line ends alone or a byte-order mark is: read whole
    // (such a file is small), it may be plain as the program would have written it.
    if (!beginsLikeHandMadeText())
        return true;
    const std::optional<QByteArray> image = readWhole();
    if (!image)
        return true;
    const std::optional<QByteArray> text = HandMadeTextAsWritten(*image);
    const std::optional<DecodedNotebook> plain = text ? OpenPlain(*image) : std::nullopt;
    if (!plain)
        return true;
    m_handMade = HandMade{*text, plain->strayEndOfFile};
    return false;
}

ReadingEnd NotebookStream::read(QByteArrayView password, NotebookSink& sink) {
    if (m_handMade && password.isEmpty()) {
        m_notebook = DecodedNotebook();
        const ReadingEnd end = ReadNotebook(m_handMade->text, {}, &sink, m_notebook);
        m_notebook.strayEndOfFile = m_handMade->strayEndOfFile;
        return end;
    }
    return m_format == NotebookFormat::Kind::Strong ? readStrong(password, sink) : readLegacy(password, &sink);
}

BlockReading NotebookStream::readInBlocks(QByteArrayView password,
                                          const std::function<std::unique_ptr<BlockSink>()>& makeSink, int threads,
                                          qsizetype blockBytes) {
    m_notebook = DecodedNotebook();
    if (m_format != NotebookFormat::Kind::Legacy || password.isEmpty() || password.size() > kMaxPasswordBytes)
        return BlockReading::Stopped;
    return ReadInBlocks(m_file, password, makeSink, threads, blockBytes);
}

ReadingEnd NotebookStream::readLegacy(QByteArrayView password, NotebookSink* sink) {
    m_notebook = DecodedNotebook();
    if (password.size() > kMaxPasswordBytes)
        return ReadingEnd::Refused; // the key stream would use its first bytes alone
    if (!m_atStart && !m_file.rewind())
        return ReadingEnd::ReadFailed;
    m_atStart = false;
    BufferedPieces pieces([this](char* into, qsizetype count) { return m_file.read(into, count); }, m_bufferBytes);
    return ReadNotebook(pieces, password, sink, m_notebook);
}

bool NotebookStream::beginsLikeHandMadeText() {
    m_atStart = false;
    if (!m_file.rewind())
        return false;
    char buffer[4096];
    for (qsizetype n = 0, at = 0; (n = m_file.read(buffer, sizeof buffer)) > 0; at += n) {
        const QByteArrayView piece(buffer, n);
        if (at == 0 && piece.startsWith("\xEF\xBB\xBF"))
            return true;
        for (const char c : piece)
            if (c == '\r' || c == '\n')
                return c == '\n';
    }
    return false;
}

std::optional<QByteArray> NotebookStream::readWhole() {
    m_atStart = false;
    if (!m_file.rewind())
        return std::nullopt;
    QByteArray image(qsizetype(m_file.size()) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (qsizetype n = 1; n > 0; filled += n) {
        if (filled == image.size())
            image.resize(filled * 2);
        n = m_file.read(image.data() + filled, image.size() - filled);
        if (n < 0)
            return std::nullopt;
    }
    image.truncate(filled);
    return image;
}

ReadingEnd NotebookStream::readStrong(QByteArrayView password, NotebookSink& sink) {
    m_notebook = DecodedNotebook();
    // The key first, from the header the file began with (the tag checks that it is the file's): the
    // derivation's memory is given back before the file is read.
    std::optional<strong::Key> key;
    if (!password.isEmpty() && m_strongHeader)
        key = strong::Key::Derive(password, m_strongHeader->limits, m_strongHeader->salt);
    std::optional<QByteArray> image = readWhole();
    if (!image)
        return ReadingEnd::ReadFailed;
    if (!key)
        return ReadingEnd::Refused;
    // Deciphered where it was read: the file's size is all that is held.
    const std::optional<QByteArrayView> plain = strong::OpenInPlace(*image, *key);
    if (!plain)
        return ReadingEnd::Refused;
    const ReadingEnd end = ReadNotebook(*plain, {}, &sink, m_notebook);
    SecureWipe(*image);
    return end;
}

} // namespace zelvo::core
