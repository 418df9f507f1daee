#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using zelvo::core::WriteFileAtomically;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

bool onlyFile(const QTemporaryDir& dir, const QString& name) {
    const QStringList entries = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return entries == QStringList{name};
}

} // namespace

TEST(AtomicFile, NewFileIsUserOnlyAndHoldsTheData) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    ASSERT_FALSE(WriteFileAtomically(path, "abc\r\n"));
    EXPECT_EQ(readAll(path), QByteArray("abc\r\n"));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_TRUE(onlyFile(dir, QStringLiteral("n.zlv")));
}

TEST(AtomicFile, ReplacingKeepsPermissions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    ASSERT_FALSE(WriteFileAtomically(path, "old"));
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(readAll(path), QByteArray("new"));
    EXPECT_EQ(modeOf(path), mode_t(0640));
}

TEST(AtomicFile, BadDestinationsFailAndLeaveTheOldFile) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission checks do not apply to root";
    QTemporaryDir dir;
    const QString ro = dir.filePath(QStringLiteral("ro"));
    QDir().mkpath(ro);
    const QString inRo = ro + QStringLiteral("/n.zlv");
    ASSERT_FALSE(WriteFileAtomically(inRo, "old"));
    ::chmod(QFile::encodeName(ro).constData(), 0500);
    const auto err = WriteFileAtomically(inRo, "new");
    ::chmod(QFile::encodeName(ro).constData(), 0700);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->path, inRo);
    EXPECT_EQ(readAll(inRo), QByteArray("old"));

    const QString roFile = dir.filePath(QStringLiteral("f.zlv"));
    ASSERT_FALSE(WriteFileAtomically(roFile, "old"));
    ::chmod(QFile::encodeName(roFile).constData(), 0400);
    EXPECT_TRUE(WriteFileAtomically(roFile, "new"));
    EXPECT_EQ(readAll(roFile), QByteArray("old"));
}

TEST(AtomicFile, FolderAndMissingParentAreErrorsNamingThePath) {
    QTemporaryDir dir;
    const auto isDir = WriteFileAtomically(dir.path(), "x");
    ASSERT_TRUE(isDir);
    EXPECT_EQ(isDir->path, dir.path());
    const QString missing = dir.filePath(QStringLiteral("no/such/n.zlv"));
    const auto noParent = WriteFileAtomically(missing, "x");
    ASSERT_TRUE(noParent);
    EXPECT_TRUE(noParent->message(QStringLiteral("Cannot save")).contains(missing));
}

TEST(AtomicFile, ASaveRemovesTempFilesOfKilledSaves) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    // A process id that is surely gone: a child that has been reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const QString abandoned = dir.filePath(QStringLiteral(".n.zlv.tmp-%1").arg(child));
    const QString running = dir.filePath(QStringLiteral(".n.zlv.tmp-%1").arg(::getppid())); // still alive
    for (const QString& p : {abandoned, running}) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_TRUE(QFile::exists(running)); // another save in progress is left alone
    EXPECT_EQ(readAll(path), QByteArray("new"));
}
