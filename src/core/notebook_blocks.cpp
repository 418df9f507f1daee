// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_blocks.h"

#include "core/byte_scan.h"
#include "core/key_stream.h"
#include "core/notebook_file.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zelvo::core {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The generator's state at the start of each block, from the one at the file's start and the bytes of
// the blocks before: each block counts its bytes as soon as it is read, and whichever thread counts the
// one that the chain waits for carries the chain on, as far as the counts go.
class SeedChain {
public:
    SeedChain(std::uint32_t first, qsizetype blocks) : m_seeds(std::size_t(blocks)), m_steps(std::size_t(blocks), -1) {
        m_seeds[0] = first;
    }

    // Block `index` takes `steps` (0 or more) steps of the generator; then waits for the state at its start.
    std::uint32_t count(qsizetype index, qsizetype steps) {
        std::unique_lock lock(m_mutex);
        m_steps[std::size_t(index)] = steps;
        const qsizetype known = m_known;
        for (; m_known < qsizetype(m_steps.size()) && m_steps[std::size_t(m_known - 1)] >= 0; ++m_known) {
            KeyStream next(m_seeds[std::size_t(m_known - 1)]);
            next.Skip(std::uint64_t(m_steps[std::size_t(m_known - 1)]));
            m_seeds[std::size_t(m_known)] = next.CipherSeed;
        }
        if (m_known != known)
            m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_known > index; });
        return m_seeds[std::size_t(index)];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_seeds;
    std::vector<qsizetype> m_steps; // -1 until counted
    qsizetype m_known = 1;          // the seeds known, from the first on
};

struct Block {
    QByteArray buffer; // the block's bytes
    char* data = nullptr;
    qint64 offset = 0; // in the file
    qsizetype size = 0;
    qsizetype index = 0; // the blocks before it in the file
    std::unique_ptr<BlockSink> sink;
    bool done = false;   // under Workers' lock
    bool shaped = false; // read whole, every line in the shape the program writes and handed to the sink
};

// Deciphers the block's lines in place and hands them to its sink; false at the first line that is not
// in the shape the program writes (its bytes are then left as they are).
bool DecodeBlock(Block& block, KeyStream& stream) {
    char* const bytes = block.data;
    const qsizetype size = block.size;
    BlockSink& sink = *block.sink;
    sink.begin(block.offset == 0);
    ByteScanner<ByteClass::Below(32)> controls(QByteArrayView(bytes, size));
    bool first = block.offset == 0;
    for (qsizetype pos = 0; pos < size;) {
        const qsizetype cr = controls.next(pos);
        if (cr == pos || cr + 1 >= size || bytes[cr] != kCR || bytes[cr + 1] != kLF)
            return false; // an empty line, a control byte, a line end other than CR LF
        stream.Crypt(bytes + pos, cr - pos, false);
        const QByteArrayView text(bytes + pos, cr - pos);
        if (IsFolderHeader(text))
            sink.beginFolder(text.sliced(1, text.size() - 2));
        else if (!first && text.front() == ' ')
            sink.contentLine(text.sliced(1));
        else
            return false;
        first = false;
        pos = cr + 2;
    }
    return true;
}

// Threads that read, count and decode the blocks they are given, in the order given.
class Workers {
public:
    Workers(int count, const KeyStream& key, const FileReader& file, SeedChain& seeds)
        : m_key(key), m_file(file), m_seeds(seeds) {
        // As many as the system gives; with none, the usual reading reads the file.
        try {
            for (int i = 0; i < count; ++i)
                m_threads.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
        }
    }
    ~Workers() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    bool any() const { return !m_threads.empty(); }

    void submit(Block& block) {
        {
            const std::lock_guard lock(m_mutex);
            block.done = false;
            m_queue.push_back(&block);
        }
        m_work.notify_one();
    }
    // Waits until `block` is decoded; whether it was read whole and all its lines are in the shape the
    // program writes.
    bool wait(Block& block) {
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [&] { return block.done; });
        return block.shaped;
    }

private:
    void run() {
        for (;;) {
            Block* block = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                block = m_queue.front();
                m_queue.pop_front();
            }
            const bool shaped = process(*block);
            {
                const std::lock_guard lock(m_mutex);
                block->shaped = shaped;
                block->done = true;
            }
            m_finished.notify_all();
        }
    }

    // Blocks are taken in file order, so the blocks before this one are being worked on or done, and
    // each counts its bytes whatever they hold: no block waits for one that nobody works on.
    bool process(Block& block) {
        const bool read = m_file.readAt(block.offset, block.data, block.size) == block.size;
        // Each line's bytes but its CR LF take a step of the generator.
        const qsizetype steps = block.size - 2 * CountOf<ByteClass::Of(kCR)>(QByteArrayView(block.data, block.size));
        KeyStream stream = m_key;
        // A block of CRs alone counts no step: it is not in the shape the program writes anyway.
        stream.CipherSeed = m_seeds.count(block.index, std::max<qsizetype>(steps, 0));
        return read && DecodeBlock(block, stream);
    }

    const KeyStream& m_key;
    const FileReader& m_file;
    SeedChain& m_seeds;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_finished;
    std::deque<Block*> m_queue;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// The offset just after the first CR LF that ends at `from` or later, `end` at the latest; nothing when
// the file cannot be read. A few bytes are read at a time, more while no line ends: a block's end is
// found without reading the block.
std::optional<qint64> LineEndFrom(const FileReader& file, qint64 from, qint64 end) {
    std::vector<char> probe(512);
    // From the byte before `from`, so that a CR LF across it is found.
    for (qint64 at = from - 1; at < end;) {
        const qsizetype n = file.readAt(at, probe.data(), qsizetype(probe.size()));
        if (n < 0)
            return std::nullopt;
        if (n < 2)
            return end;
        const char* const bytes = probe.data();
        for (const char* cr = bytes;
             (cr = static_cast<const char*>(std::memchr(cr, kCR, std::size_t(n - 1 - (cr - bytes))))); ++cr) {
            if (cr[1] == kLF)
                return std::min(at + (cr - bytes) + 2, end);
        }
        at += n - 1;
        if (probe.size() < 64 * 1024)
            probe.resize(probe.size() * 2); // a long line
    }
    return end;
}

} // namespace

int BlockReadingThreads() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 6u)); }

BlockReading ReadInBlocks(const FileReader& file, QByteArrayView password,
                          const std::function<std::unique_ptr<BlockSink>()>& makeSink, int threads,
                          qsizetype blockBytes) {
    KeyStream key;
    key.ComputeRandSeed(password);
    if (!key.enabled())
        return BlockReading::Stopped;
    threads = std::max(threads, 1);
    blockBytes = std::max<qsizetype>(blockBytes, 2);
    const qint64 size = file.size();
    // The file ends with the trailing empty line, and the blocks end before it.
    std::array<char, 2> last{};
    if (size <= 2 || file.readAt(size - 2, last.data(), 2) != 2 || last[0] != kCR || last[1] != kLF)
        return BlockReading::Stopped;
    const qint64 end = size - 2;
    // Every block but the last is blockBytes long at least.
    SeedChain seeds(key.CipherSeed, qsizetype(end / blockBytes + 2));
    // Blocks in flight: enough that every thread has one while the ones before are handed on.
    std::vector<Block> blocks(std::size_t(2 * threads + 1));
    for (Block& block : blocks)
        block.sink = makeSink();
    const auto ring = qsizetype(blocks.size());
    // Declared after the blocks and seeds, so that the threads are stopped before those go.
    Workers workers(threads, key, file, seeds);
    if (!workers.any())
        return BlockReading::Stopped;

    qsizetype submitted = 0;
    qsizetype handed = 0;
    const auto handOnOldest = [&] {
        Block& block = blocks[std::size_t(handed++ % ring)];
        return workers.wait(block) && block.sink->handOn();
    };
    for (qint64 start = 0; start < end;) {
        if (submitted - handed == ring && !handOnOldest())
            return BlockReading::Stopped;
        const std::optional<qint64> cut = LineEndFrom(file, std::min(start + blockBytes, end), end);
        if (!cut)
            return BlockReading::ReadFailed;
        Block& block = blocks[std::size_t(submitted % ring)];
        block.offset = start;
        block.size = qsizetype(*cut - start);
        block.index = submitted;
        if (block.buffer.size() < block.size + kBlockPadding)
            block.buffer.resize(block.size + kBlockPadding);
        block.data = block.buffer.data();
        workers.submit(block);
        ++submitted;
        start = *cut;
    }
    while (handed < submitted) {
        if (!handOnOldest())
            return BlockReading::Stopped;
    }
    // A file that grew while it was read is read again the usual way.
    char more = 0;
    return file.readAt(size, &more, 1) == 0 ? BlockReading::Whole : BlockReading::Stopped;
}

} // namespace zelvo::core
