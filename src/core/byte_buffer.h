// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zelvo::core {

// Bytes built up in one buffer that grows geometrically and is written in place (QByteArray::append
// goes through its general insert for every piece, which costs more than the copy of a short line).
class ByteBuffer {
public:
    explicit ByteBuffer(qsizetype expected = 0) { m_bytes.resize(std::max<qsizetype>(expected, 16)); }
    // Room for `count` more bytes at the end; the pointer is valid until the next call.
    char* extend(qsizetype count) {
        if (m_size + count > m_bytes.size())
            m_bytes.resize(std::max(m_size + count, m_bytes.size() * 2));
        char* const at = m_bytes.data() + m_size;
        m_size += count;
        return at;
    }
    void append(QByteArrayView bytes) {
        if (!bytes.isEmpty())
            std::memcpy(extend(bytes.size()), bytes.data(), static_cast<size_t>(bytes.size()));
    }
    void append(char c) { *extend(1) = c; }
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    char* at(qsizetype offset) { return m_bytes.data() + offset; }
    QByteArrayView written() const { return QByteArrayView(m_bytes).first(m_size); }
    void restart() { m_size = 0; } // keeps the buffer
    // Keeps the first `size` bytes (at most as many as there are).
    void truncate(qsizetype size) { m_size = std::min(size, m_size); }
    QByteArray take() {
        m_bytes.truncate(m_size);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_size = 0;
};

} // namespace zelvo::core
