// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/piece_writer.h"

#include <algorithm>
#include <utility>

namespace zelvo::core {

PieceWriter::PieceWriter(Write write, std::function<void(QByteArrayView)> observe)
    : m_write(std::move(write)), m_observe(std::move(observe)), m_writer([this] { consume(m_written, true); }) {
    if (m_observe)
        m_observer = std::thread([this] { consume(m_observed, false); });
}

bool PieceWriter::write(QByteArrayView piece) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_filled - released() < kBuffers || m_err != 0; });
    if (m_err != 0)
        return false;
    QByteArray& buffer = m_buffers[m_filled % kBuffers]; // one that both have had
    lock.unlock();
    // Pieces differ in size by a few bytes: room for a little more than this one, so that the next
    // does not map a new buffer (and fault its pages in) each time.
    if (buffer.capacity() < piece.size())
        buffer.reserve(piece.size() + piece.size() / 16);
    buffer.resize(0);
    buffer.append(piece);
    lock.lock();
    ++m_filled;
    m_changed.notify_all();
    return true;
}

int PieceWriter::finishWrites() {
    {
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    return m_err;
}

int PieceWriter::finish() {
    const int err = finishWrites();
    if (m_observer.joinable())
        m_observer.join();
    return err;
}

void PieceWriter::consume(qsizetype& next, bool writes) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return next < m_filled || m_done; });
        if (next == m_filled)
            return;
        const QByteArray& buffer = m_buffers[next % kBuffers];
        const bool failed = m_err != 0;
        lock.unlock();
        const int err = writes && !failed ? m_write(buffer) : 0;
        if (!writes)
            m_observe(buffer);
        lock.lock();
        if (err != 0 && m_err == 0)
            m_err = err;
        ++next;
        m_changed.notify_all();
    }
}

} // namespace zelvo::core
