// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Deterministic sample data for the benchmarks: lines of words, notebooks of many folders.

#include "core/notebook_file.h"

#include <QByteArray>
#include <cstdint>

namespace zelvo::bench {

// Text lines of 0..120 bytes of lower-case words and punctuation, each ended by CR LF, `size` bytes in
// all (the last line cut to fit). The same `seed` gives the same bytes.
QByteArray TextLines(qsizetype size, std::uint32_t seed);

// A notebook of `folders` folders whose texts add up to about `bytes` bytes of text lines. `word`, when
// not empty, is written once into the text of folder `wordFolder` (and occurs nowhere else).
core::Folders SampleNotebook(int folders, qsizetype bytes, QByteArrayView word = {}, int wordFolder = 0);

// The floor of a save: `bytes` written the way any careful program replaces the file `target` (a
// temporary file beside it, written, fsync'ed, renamed over the old one, the folder fsync'ed), with plain
// system calls. False when a step failed.
bool AtomicWriteFloor(const QByteArray& target, QByteArrayView bytes);

// The password the enciphered samples use.
inline constexpr char kSamplePassword[] = "correct horse battery";

} // namespace zelvo::bench
