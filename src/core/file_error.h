// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace zelvo::core {

// A failed file operation as a value: the file it concerns and why it failed.
struct FileError {
    QString path;
    QString reason;
};

} // namespace zelvo::core
