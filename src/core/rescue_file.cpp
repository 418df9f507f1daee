// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/rescue_file.h"

#include "core/atomic_file.h"
#include "core/secure_memory.h"
#include "core/strong_format.h"

#include <limits>

namespace zelvo::core {

std::optional<FileError> WriteRescueFile(const QString& path, const Folders& folders, QByteArrayView password,
                                         NotebookFormat::Kind kind) {
    if (kind == NotebookFormat::Kind::Legacy || password.isEmpty())
        return WriteNotebookFile(path, folders, password, {}, std::numeric_limits<qint64>::max());
    const std::optional<strong::Key> key = strong::Key::Create(password);
    if (!key)
        return FileError{path, QStringLiteral("There is not enough memory to derive the notebook's key (%1 MiB).")
                                   .arg(strong::DefaultLimits().memoryBytes >> 20)};
    QByteArray plain = EncodeNotebook(folders, {});
    const QByteArray image = strong::Seal(plain, *key, 1); // a new file: its first save
    SecureWipe(plain);
    return WriteFileAtomically(path, image);
}

} // namespace zelvo::core
