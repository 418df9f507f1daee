// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows file layer: the atomic replace, a file's identity and the advisory lock, as Windows (or Wine)
// does them.
#include "core/atomic_file.h"
#include "core/file_identity.h"
#include "core/file_lock.h"
#include "core/notebook.h"
#include "core/notebook_file.h"
#include "core/version_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <windows.h>

using namespace zelvo::core;

namespace {

// An unopenable file gives a marker text instead of an empty array, so a comparison with the
// expected bytes fails visibly and an empty file stays distinct from an unreadable one.
QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The wide form that the Win32 calls below take, with "/" turned into "\". Each caller uses
// c_str() within the same expression, since the string is a temporary.
std::wstring Native(const QString& path) { return QDir::toNativeSeparators(path).toStdWString(); }

// Hidden files are listed too, so a temporary file left behind with that attribute would still
// show up next to the expected name.
QStringList Entries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(WindowsFiles, SaveCreatesThenReplacesAndLeavesNoTemporaryFile) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zelvo.zlv"));
    // An empty optional means success; a failure carries its reason.
    ASSERT_EQ(WriteFileAtomically(path, QByteArray("first\r\n")), std::nullopt);
    EXPECT_EQ(ReadBytes(path), QByteArray("first\r\n"));
    // Taken before the second save, because afterwards the name leads to the new file.
    const auto before = StatFile(path);
    ASSERT_TRUE(before);

    ASSERT_EQ(WriteFileAtomically(path, QByteArray("second, longer\r\n")), std::nullopt);
    EXPECT_EQ(ReadBytes(path), QByteArray("second, longer\r\n"));
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("Zelvo.zlv")});
    const FileImage image = ReadWholeFile(path, 1024);
    EXPECT_EQ(image.status, ReadStatus::Ok);
    EXPECT_EQ(image.bytes, QByteArray("second, longer\r\n"));

    // Another file under the name: another identity, told without reading it.
    const auto after = StatFile(path);
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->sameStat(*before));
    // 14 characters plus CR LF make 16 bytes; the first content had 7.
    EXPECT_EQ(after->size, 16);
}

// Both files hold the same four bytes, so neither content nor size can tell them apart, and the
// test rests on the inode field.
TEST(WindowsFiles, IdentityNamesTheFileNotJustItsName) {
    const QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.zlv"));
    const QString b = dir.filePath(QStringLiteral("b.zlv"));
    ASSERT_EQ(WriteFileAtomically(a, QByteArray("same")), std::nullopt);
    ASSERT_EQ(WriteFileAtomically(b, QByteArray("same")), std::nullopt);
    const auto first = StatFile(a);
    const auto second = StatFile(b);
    ASSERT_TRUE(first && second);
    // The C runtime's st_ino is 0 for every file here; the file index is not.
    EXPECT_NE(first->inode, 0u);
    EXPECT_NE(first->inode, second->inode);
    EXPECT_EQ(first->device, second->device);
    EXPECT_TRUE(StatFile(a)->sameStat(*first));
    // A missing file gives no identity at all, rather than one filled with zeros.
    EXPECT_EQ(StatFile(dir.filePath(QStringLiteral("missing.zlv"))), std::nullopt);
}

TEST(WindowsFiles, ReadOnlyAndMissingFolderAreRefusedWithTheOldFileKept) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zelvo.zlv"));
    ASSERT_EQ(WriteFileAtomically(path, QByteArray("kept")), std::nullopt);
    // The attribute sits on the file and not on its folder, so the refusal has to come from
    // looking at the target. It is cleared again further down because Windows does not delete a
    // read-only file.
    ASSERT_TRUE(::SetFileAttributesW(Native(path).c_str(), FILE_ATTRIBUTE_READONLY));
    const auto readOnly = WriteFileAtomically(path, QByteArray("lost"));
    ASSERT_TRUE(readOnly);
    EXPECT_TRUE(readOnly->reason.contains(QStringLiteral("read-only"))) << qPrintable(readOnly->reason);
    EXPECT_EQ(ReadBytes(path), QByteArray("kept"));
    ::SetFileAttributesW(Native(path).c_str(), FILE_ATTRIBUTE_NORMAL);

    const auto noFolder = WriteFileAtomically(dir.filePath(QStringLiteral("no/such/n.zlv")), QByteArray("x"));
    ASSERT_TRUE(noFolder);
    EXPECT_TRUE(noFolder->reason.contains(QStringLiteral("does not exist"))) << qPrintable(noFolder->reason);
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("Zelvo.zlv")});
}

TEST(WindowsFiles, FileHeldOpenByAnotherProgramIsNotReplaced) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Zelvo.zlv"));
    ASSERT_EQ(WriteFileAtomically(path, QByteArray("kept")), std::nullopt);
    // As an editor that opened it without sharing it for deletion or writing.
    const HANDLE other = ::CreateFileW(Native(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // The result is only stored here and checked once the handle is closed: a failing ASSERT
    // returns from the test at once and would leave the file open.
    const auto error = WriteFileAtomically(path, QByteArray("lost"));
    ::CloseHandle(other);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->reason.isEmpty());
    EXPECT_EQ(ReadBytes(path), QByteArray("kept"));
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("Zelvo.zlv")}); // the temporary file is gone
    // The same path can be written again once the handle is closed, which shows that the open
    // handle caused the refusal.
    EXPECT_EQ(WriteFileAtomically(path, QByteArray("now")), std::nullopt);
    EXPECT_EQ(ReadBytes(path), QByteArray("now"));
}

TEST(WindowsFiles, ReaderTellsMissingFolderAndTooLarge) {
    const QTemporaryDir dir;
    EXPECT_EQ(ReadWholeFile(dir.filePath(QStringLiteral("none.zlv")), 100).status, ReadStatus::Missing);
    // A folder does exist, so it must be told apart from Missing.
    const FileImage folder = ReadWholeFile(dir.path(), 100);
    EXPECT_EQ(folder.status, ReadStatus::CannotOpen);
    EXPECT_TRUE(folder.reason.contains(QStringLiteral("folder"))) << qPrintable(folder.reason);
    const QString big = dir.filePath(QStringLiteral("big.zlv"));
    ASSERT_EQ(WriteFileAtomically(big, QByteArray(200, 'x')), std::nullopt);
    // 200 bytes against a limit of 100: the read is refused, not cut short at the limit.
    EXPECT_EQ(ReadWholeFile(big, 100).status, ReadStatus::CannotOpen);

    // Positioned reads leave the reader's own place as it is.
    FileReader reader(big, 1000);
    char piece[200];
    // The file has 200 bytes. The first read moves the place to 50; readAt(190) finds only 10
    // bytes before the end; the next read gets the remaining 150. Had readAt moved the place to
    // 200, that read would give 0.
    ASSERT_EQ(reader.read(piece, 50), 50);
    EXPECT_EQ(reader.readAt(190, piece, 50), 10);
    EXPECT_EQ(reader.read(piece, 200), 150);
    EXPECT_EQ(reader.read(piece, 10), 0);
}

TEST(WindowsFiles, LockIsHeldOnceNamesItsHolderAndGoesWithTheFile) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".Zelvo.zlv.lock"));
    FileLock first = FileLock::take(path, QStringLiteral("zelvo"));
    ASSERT_TRUE(first.held()) << qPrintable(first.reason());
    // The lock excludes a second taker even within one process, so the owner reported is this very
    // process, under the name the first taker gave.
    const FileLock second = FileLock::take(path, QStringLiteral("zelvo-cli"), 100);
    EXPECT_EQ(second.state(), FileLock::State::Busy);
    EXPECT_EQ(second.ownerPid(), qint64(::GetCurrentProcessId()));
    EXPECT_EQ(second.ownerProgram(), QStringLiteral("zelvo"));

    first.release();
    EXPECT_FALSE(QFile::exists(path)); // removed once let go
    // Taking the lock works again although its file was just removed, so nothing has to be there
    // beforehand.
    FileLock again = FileLock::take(path, QStringLiteral("zelvo-cli"));
    EXPECT_TRUE(again.held());
}

// The file a save replaces is held open across ReplaceFileW and kept as a version, byte for byte; what the
// save wrote is kept too, as the newest.
TEST(WindowsFiles, EverySaveKeepsTheFileItReplacesAsAVersion) {
    const QTemporaryDir dir;
    const QString notebook = dir.filePath(QStringLiteral("n.zlv"));
    const Folders first{{"A", "a\r\n"}};
    const Folders second{{"A", "a\r\n"}, {"B", "b\r\n"}};
    Notebook session;
    session.open(notebook);
    // save() gives something that tests false when it succeeds. This first save finds no file to
    // replace; the second replaces what this one wrote.
    ASSERT_FALSE(session.save(first));
    ASSERT_FALSE(session.save(second));
    EXPECT_FALSE(session.versionProblem());
    const VersionStore store(notebook);
    const std::vector<Version> versions = store.list();
    // Two saves give two versions, not three: the first content was written by one save and
    // replaced by the next, yet it is listed once. The list runs from newest to oldest.
    ASSERT_EQ(versions.size(), 2u);
    // The folders are encoded anew for the comparison, so equal folders must encode to equal bytes
    // each time.
    EXPECT_EQ(store.read(versions.at(0)).bytes, EncodeNotebook(second, {}));
    EXPECT_EQ(versions.at(0).moment, VersionMoment::Written);
    EXPECT_EQ(store.read(versions.at(1)).bytes, EncodeNotebook(first, {}));
    EXPECT_EQ(ReadBytes(notebook), EncodeNotebook(second, {}));
    QDir(VersionStore(notebook).folder()).removeRecursively(); // the store lies in the user's data folder
}
