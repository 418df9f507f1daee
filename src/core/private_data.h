// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zelvo::core {

// The user's own data folder of Zelvo: $XDG_DATA_HOME/zelvo (~/.local/share/zelvo) on Linux,
// %APPDATA%\Zelvo on Windows. Made a folder only its owner may enter when it is missing or wider; empty
// when it cannot be made. Everything the program keeps about a notebook outside the notebook's own
// folder lives below it, never beside the notebook (a synced folder would carry it to other machines).
QString UserDataDir();

// The folder that holds the notebook and the settings of a program in `programDir` (which ends with a
// separator), with its trailing separator: `programDir` itself for a portable copy, a folder that already
// holds Zelvo.ini or Zelvo.zlv and can be written; otherwise UserDataDir(), so that a build tree, a bin/
// folder or a system prefix never holds notes. `programDir` when the user's data folder cannot be made.
QString NotesDir(const QString& programDir);

// The key that names what this machine keeps about one notebook: the first 16 bytes of a hash of the
// notebook's absolute path after symbolic links are followed (a missing file: its folder's), as 32
// hex digits. Two names of one file share one key; two notebooks never share one.
QString NotebookKey(const QString& notebookPath);

// The folder below UserDataDir() of one notebook ("notebooks/<NotebookKey>"), made private when
// missing; empty when it cannot be made. Recovery files, earlier versions and what the notebook was
// when last seen are kept there.
QString NotebookDataDir(const QString& notebookPath);

// Whether `path` is a folder that this user owns and nobody else may enter (mode 0700 or narrower).
bool IsPrivateDir(const QString& path);

// The first of $XDG_RUNTIME_DIR (`xdgRuntimeDir`) and the login's folder that is private (IsPrivateDir);
// else `ownDir`, made (or narrowed to 0700) when it is missing or the user's own; else empty.
QString PrivateRuntimeDir(const QString& xdgRuntimeDir, const QString& loginRuntimeDir, const QString& ownDir);

// The user's runtime folder, this machine's alone: $XDG_RUNTIME_DIR, else the login's /run/user/<uid>,
// else a folder made in the user's cache folder, named after the machine; only one that the user owns
// with mode 0700, never a shared one such as /tmp. Empty when there is none. Locks live there.
QString UserRuntimeDir();

} // namespace zelvo::core
