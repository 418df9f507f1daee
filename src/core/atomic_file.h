// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/file_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

// How the program's files are read and saved. The system calls behind these functions live in a
// source file per operating system (atomic_file_linux.cpp, atomic_file_windows.cpp); the rules shared by all are here.
namespace zelvo::core {

enum class ReadStatus {
    Ok,         // read to its end
    Missing,    // no such file: a new, empty notebook
    CannotOpen, // exists but cannot be opened (permissions, a folder, a special file, too large, a dangling link)
    Incomplete, // opened, but reading failed before the end
};

struct FileImage {
    QByteArray bytes;
    ReadStatus status = ReadStatus::Ok;
    QString reason; // why, when status is CannotOpen or Incomplete
};

// A size in MiB for a message: "128", "12.5".
QString MebibytesText(qint64 bytes);
// Why a file of `size` bytes is not read: "It is 12.5 MiB large; Zelvo reads files of up to 10 MiB."
QString TooLargeText(qint64 size, qint64 maxBytes);

// Reads a whole file; never throws and never blocks on a named pipe or a device. Only a regular file
// of at most `maxBytes` bytes is read (a symbolic link is followed); anything else is CannotOpen with
// the reason. Missing and unopenable files give empty bytes, a read that fails on the way gives the
// bytes read so far.
FileImage ReadWholeFile(const QString& path, qint64 maxBytes);

// A file read front to back in pieces, by the rules of ReadWholeFile: only a regular file of at most
// `maxBytes` bytes is opened; a read that fails on the way, or a file that grows past the limit
// meanwhile, ends the reading with Incomplete.
class FileReader {
public:
    FileReader(const QString& path, qint64 maxBytes);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    ReadStatus status() const { return m_status; }
    const QString& reason() const { return m_reason; }
    // The file's size when it was opened.
    qint64 size() const { return m_size; }
    // Up to `count` bytes into `into`: how many, 0 at the end of the file, -1 when the reading failed
    // (status() and reason() say why).
    qsizetype read(char* into, qsizetype count);
    // Up to `count` bytes from `offset` on, as many as there are before the end of the file: how many,
    // or -1 when the reading failed. Several threads may call it at once; it leaves where read() stands,
    // and status(), as they are.
    qsizetype readAt(qint64 offset, char* into, qsizetype count) const;
    // Back to the start of the file, for another reading; false when that fails (status() says why).
    bool rewind();

private:
    void fail(ReadStatus status, const QString& reason);

    qintptr m_fd = -1; // the file's descriptor (a HANDLE on Windows)
    qint64 m_maxBytes;
    qint64 m_size = 0;
    qint64 m_read = 0;
    ReadStatus m_status = ReadStatus::Ok;
    QString m_reason;
};

// Why a save of `path` should be confirmed first, or nothing when it may simply go ahead. A file
// with several hard links is such a case: the save puts a new file under this one name, so the other
// names keep the old contents.
std::optional<QString> SaveNeedsConfirmation(const QString& path);

// Replaces the file at `path` with `data` so that the file always holds either its old or its new
// contents: a temporary file beside it is written, flushed, synced and renamed over the old one.
// A symbolic link is followed and the file it points to is replaced; the link stays. A dangling link
// is an error naming its target, and so is anything but a regular file in the file's place.
// A new file is created readable and writable by the user only. An existing file keeps its
// permissions, its group and its access control list; where the group or the list cannot be kept,
// the new file is readable by its owner only, so that a save never gives access to anyone new.
// On failure the old file is untouched, no temporary file is left, and the error names `path`.
std::optional<FileError> WriteFileAtomically(const QString& path, const QByteArray& data);

// The same with the contents made while they are written: `produce` hands the pieces to `write` in
// order, and stops with false as soon as `write` returns false (the file could not take a piece) or
// it cannot make the contents; then nothing is replaced. A piece is written on a thread of its own
// while the next one is made. `refusal`, when `produce` stops by itself, says why (else a failed
// write is the reason). `observe`, when given, sees every piece in order, on a thread of its own while
// the piece is written; all of them before the call returns.
using PieceSink = std::function<bool(QByteArrayView piece)>;
std::optional<FileError> WriteFileAtomically(const QString& path, const std::function<bool(const PieceSink&)>& produce,
                                             const std::function<QString()>& refusal = {},
                                             const std::function<void(QByteArrayView)>& observe = {});

// The temporary files' names. A name carries what proves that its writer is gone: the boot it was
// made in, the writer's process-id namespace, its process id and start time; a random part tells
// two saves apart. The target's name is shortened so that the whole name fits the 255-byte limit.
struct TempFileOwner {
    QByteArray boot;          // 12 hex digits of the kernel's boot id
    quint64 pidNamespace = 0; // the inode of the writer's process-id namespace
    quint64 pid = 0;          // the writer's process id, as its own namespace numbers it
    quint64 startTime = 0;    // when it started, in clock ticks after boot; 0 when not known
    friend bool operator==(const TempFileOwner&, const TempFileOwner&) = default;
};

constexpr qsizetype kMaxFileNameBytes = 255;
constexpr qsizetype kTempRandomLength = 6; // the "XXXXXX" of mkstemp

// The name of a temporary file for `fileName` up to its random part, which the creator appends.
QByteArray TempFileStem(QByteArrayView fileName, const TempFileOwner& owner);
// The owner a temporary name of `fileName` carries, or nothing when `name` is no such name.
std::optional<TempFileOwner> TempFileOwnerOf(QByteArrayView fileName, QByteArrayView name);

// This process as a temporary file's owner.
TempFileOwner ThisProcessTempOwner();

// Whether the temporary file named for `owner` can be proven abandoned: made in this boot and in
// this process-id namespace by a process that is gone (no such process, or one that started at
// another time). Anything else may be a save in progress, here or on another machine, and stays.
bool ProvenAbandoned(const TempFileOwner& owner);

} // namespace zelvo::core
