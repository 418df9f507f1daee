// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zelvo::core {

// The program's directory from the executable's path, with its trailing separator ("/zelvo" gives "/").
QString ProgramDirFromExecutable(const QString& executablePath);

// The location rule: an absolute name is used as it is; a relative name (with or without separators)
// is taken relative to `programDir` (which ends with a separator), never to the current directory.
QString DataFilePath(const QString& programDir, const QString& dataFileName);

// The name to keep for a data file chosen in the "Open/create data file" dialog: ".zlv" is appended
// when the chosen full name has no "." anywhere; a name inside `programDir` is kept relative to it
// (compared without regard to case on Windows only).
QString StoredDataFileName(const QString& programDir, const QString& chosenPath);

// Makes `path` (and the folders above it) a folder only its owner may enter: a new one is made 0700, an
// existing one loses its group and other permissions. False when it is not a folder afterwards.
bool MakePrivateDir(const QString& path);

} // namespace zelvo::core
