// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

namespace zelvo::cli {

// Exit statuses of zelvo-cli.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // wrong password, unreadable file, bad JSON, failed save
inline constexpr int kExitUsage = 2;

// Runs one zelvo-cli command line (without the program name) against the process's standard
// streams and terminal; returns the exit status.
int RunCli(const QStringList& arguments);

} // namespace zelvo::cli
