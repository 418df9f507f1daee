// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench_data.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace zelvo::bench {

namespace {

// A small fixed generator, so that the samples do not depend on the standard library's.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint32_t m_state;
};

constexpr std::array<const char*, 32> kWords = {
    "the",   "notes",  "river", "window", "market", "green",   "seven",  "later",  "paper", "stone",    "garden",
    "quiet", "letter", "north", "bread",  "cloud",  "morning", "friday", "orange", "table", "winter",   "number",
    "house", "light",  "small", "travel", "music",  "simple",  "yellow", "meet",   "call",  "remember",
};

} // namespace

QByteArray TextLines(qsizetype size, std::uint32_t seed) {
    Rng rng(seed);
    QByteArray out;
    out.reserve(size + 256);
    while (out.size() < size) {
        const qsizetype lineLength = rng.below(121);
        const qsizetype lineStart = out.size();
        while (out.size() - lineStart < lineLength) {
            out.append(kWords[rng.below(kWords.size())]);
            const std::uint32_t p = rng.below(16);
            out.append(p == 0 ? ", " : p == 1 ? ". " : " ");
        }
        out.truncate(lineStart + lineLength);
        out.append("\r\n");
    }
    out.truncate(size);
    return out;
}

core::Folders SampleNotebook(int folders, qsizetype bytes, QByteArrayView word, int wordFolder) {
    core::Folders notebook;
    notebook.reserve(std::size_t(folders));
    const qsizetype perFolder = bytes / folders;
    for (int i = 0; i < folders; ++i) {
        QByteArray text = TextLines(perFolder - 2, std::uint32_t(i + 1));
        // Every text ends with a line break, as the program stores it.
        if (!text.endsWith("\r\n"))
            text.append("\r\n");
        if (i == wordFolder && !word.isEmpty())
            text.insert(text.size() / 2, QByteArray(" ") + word.toByteArray() + ' ');
        notebook.push_back({"Folder " + QByteArray::number(i + 1), std::move(text)});
    }
    return notebook;
}

bool AtomicWriteFloor(const QByteArray& target, QByteArrayView bytes) {
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : target.left(std::max<qsizetype>(slash, 1));
    const QByteArray temp = target + ".floor.tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temp.constData(), target.constData()) != 0)
        return false;
    const int dirFd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = dirFd >= 0 && ::fsync(dirFd) == 0;
    if (dirFd >= 0)
        ::close(dirFd);
    return synced;
}

} // namespace zelvo::bench
