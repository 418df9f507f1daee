// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace zelvo::core {

// Writes pieces of a file on a thread of its own, so that the next piece is made meanwhile: a few
// buffers, filled while the ones before are written. `write` puts one piece into the file and returns 0,
// or the system's error number. `observe`, when given, sees each piece on a thread of its own while the
// piece is written (a hash of what is written costs as much as the write).
class PieceWriter {
public:
    using Write = std::function<int(QByteArrayView piece)>;
    PieceWriter(Write write, std::function<void(QByteArrayView)> observe);
    ~PieceWriter() { finish(); }
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Queues a copy of the piece; false once a write has failed.
    bool write(QByteArrayView piece);
    // Waits until every queued piece is written; the first error, or 0. The observer may still be
    // looking at the last ones.
    int finishWrites();
    // The same, and the observer has seen every piece.
    int finish();

private:
    // Four: the observer may fall a few pieces behind the writes, and so see the last ones while the
    // file is synced.
    static constexpr int kBuffers = 4;

    // A buffer is free again once it was written and, with an observer, seen.
    qsizetype released() const { return m_observe ? std::min(m_written, m_observed) : m_written; }
    // The writer's or the observer's loop over the buffers, in order; `next` is its count of them.
    void consume(qsizetype& next, bool writes);

    const Write m_write;
    const std::function<void(QByteArrayView)> m_observe;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_buffers[kBuffers];
    qsizetype m_filled = 0;   // buffers filled
    qsizetype m_written = 0;  // of them, written (or passed over after a failed write)
    qsizetype m_observed = 0; // of them, seen
    bool m_done = false;
    int m_err = 0;
    std::thread m_writer; // after the rest: it starts once the rest is made
    std::thread m_observer;
};

} // namespace zelvo::core
