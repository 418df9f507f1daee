#pragma once

#include "core/file_error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvo::core {

// Replaces the file at `path` with `data` so that the file always holds either its old or its new
// contents: a temporary file beside it is written, flushed, synced and renamed over the old one.
// A new file is created readable and writable by the user only; an existing file keeps its permissions.
// On failure the old file is untouched, no temporary file is left, and the error names `path`.
std::optional<FileError> WriteFileAtomically(const QString& path, const QByteArray& data);

} // namespace zelvo::core
