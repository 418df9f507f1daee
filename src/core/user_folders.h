// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zelvo::core {

// Where the user's own data of the program lives, before it is made: ~/.local/share/zelvo on Linux
// ($XDG_DATA_HOME), %APPDATA%\Zelvo on Windows. Empty when the system names no such folder.
QString UserDataLocation();

// The folder the login gives the user for its runtime files (Linux's /run/user/<uid>); empty where there
// is none (Windows).
QString LoginRuntimeDir();

// Makes `ownDir` for the user's runtime files: on Linux mode 0700, or narrowed to it, only when it is a
// folder of the user's own and not a link put there; on Windows in the user's profile, which is the
// user's alone.
void MakeOwnDir(const QString& ownDir);

// IsPrivateDir (core/private_data.h) is the system's too: user_folders_linux.cpp, user_folders_windows.cpp.

} // namespace zelvo::core
