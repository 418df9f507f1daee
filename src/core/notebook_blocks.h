// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/atomic_file.h"

#include <QByteArrayView>
#include <functional>
#include <memory>

namespace zelvo::core {

// How far past the end of a view that a sink is given its bytes may still be read (they are the block's).
constexpr qsizetype kBlockPadding = 16;

// What the lines of one block of a notebook go to, in a worker thread: one sink per block in flight.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // A new block; `startsFile`: its first line is the file's first.
    virtual void begin(bool startsFile) = 0;
    // A header line's folder name, and a content line without its leading space and its line end.
    virtual void beginFolder(QByteArrayView name) = 0;
    virtual void contentLine(QByteArrayView text) = 0;
    // In the reading's own thread, once the block's lines are in, block after block in file order;
    // false stops the reading.
    virtual bool handOn() = 0;
};

// How a reading in blocks ended.
enum class BlockReading {
    Whole,   // the password opens the file, and every line went to the sinks and every block was handed on
    Stopped, // a block holds something this reading does not take, or a sink stopped it: read it the usual way
    ReadFailed,
};

// How many threads a reading in blocks uses here: as many as there are processors, at most eight.
int BlockReadingThreads();

// An enciphered legacy notebook read by several threads at once: the file is cut into blocks of about
// `blockBytes` that end at a line end, the generator's state at each block's start is computed from
// the bytes before it (KeyStream::Skip), and each block is deciphered and its lines handed to a sink of
// its own in a worker thread. The blocks are handed on in file order.
//
// Only a file in the plain shape the program writes is read so: every line of bytes 32 to 255, ended
// by CR LF, deciphering to a header (the first line) or to a header or a content line, then the
// trailing empty line and nothing after it. Such a file is what ReadNotebook opens with this password
// to the same folders. Anything else (a wrong password, a damaged line, a byte 26, a hand-made file)
// stops the reading at the block that holds it: the blocks before it were handed on, and the usual
// reading decides what the file is.
//
// `file` is read with readAt, by several threads; where read() stands does not matter.
BlockReading ReadInBlocks(const FileReader& file, QByteArrayView password,
                          const std::function<std::unique_ptr<BlockSink>()>& makeSink, int threads,
                          qsizetype blockBytes);

} // namespace zelvo::core
