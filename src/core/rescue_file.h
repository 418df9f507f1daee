// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"
#include "core/notebook_file.h"
#include "core/notebook_format.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

namespace zelvo::core {

// Writes notes that could not be saved into their notebook to a new file at `path`, with `password` in the
// format `kind` (plain without a password), whatever their size: past kMaxNotebookBytes too, where a
// notebook is refused, for a rescue is the last place of the notes. Nothing when written, else why not.
std::optional<FileError> WriteRescueFile(const QString& path, const Folders& folders, QByteArrayView password,
                                         NotebookFormat::Kind kind);

} // namespace zelvo::core
