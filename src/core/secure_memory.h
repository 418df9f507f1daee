// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace zelvo::core {

// Overwrites memory with zeros in a way the compiler may not drop as a dead store.
void SecureWipe(void* data, std::size_t size);

// Wipes the bytes of `bytes` and leaves it empty (its wiped buffer stays allocated until it goes). Bytes that another
// QByteArray still shares are only released here: their last holder wipes them (wiping them now would change that
// holder's value).
void SecureWipe(QByteArray& bytes);

// The same for a text: its characters, and the room beyond them, are wiped when no other QString shares them.
void SecureWipe(QString& text);

// Keeps the process's memory out of core dumps and away from other processes of the same user that
// would read it through ptrace or /proc: no core file (RLIMIT_CORE 0) and not dumpable. For a process
// that holds a password and deciphered notes. Stays in force for the rest of the process; true when both
// settings took.
bool KeepMemoryPrivate();

// Whether the process is kept out of core dumps as above.
bool MemoryIsPrivate();

} // namespace zelvo::core
