#pragma once

#include "core/notebook_file.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo::core {

// One way of storing a notebook in a file. A format is chosen by detection from the file's bytes
// (DetectFormat); the session keeps the object for the file's later saves, so a format may keep what
// it derived from the password between unlock() and encode(), until the session drops the object.
class NotebookFormat {
public:
    virtual ~NotebookFormat() = default;

    // The notebook `password` opens; nothing when it does not open the file. The empty password opens
    // exactly the files that need none (and should cost little on a file that needs one).
    virtual std::optional<DecodedNotebook> unlock(QByteArrayView image, QByteArrayView password) = 0;
    // Saves `folders` under `password` (empty: none) to `path` atomically; `written` sees every piece
    // of the file as it goes to the disk.
    virtual std::optional<FileError> write(const QString& path, const Folders& folders, QByteArrayView password,
                                           const std::function<void(QByteArrayView piece)>& written) = 0;
    // The folders as reading back their saved image gives them: what a save changes in a folder.
    virtual Folders storedForm(Folders folders) const = 0;
};

// The original format: every line enciphered with the line cipher (plain without a password). It
// has no mark of its own, so it takes every file that no other format claims.
class LegacyLineCipher final : public NotebookFormat {
public:
    static bool Recognises(QByteArrayView) { return true; }

    std::optional<DecodedNotebook> unlock(QByteArrayView image, QByteArrayView password) override;
    std::optional<FileError> write(const QString& path, const Folders& folders, QByteArrayView password,
                                   const std::function<void(QByteArrayView piece)>& written) override;
    Folders storedForm(Folders folders) const override;
};

// The format of a file image: the first known format that recognises it.
std::unique_ptr<NotebookFormat> DetectFormat(QByteArrayView image);

} // namespace zelvo::core
