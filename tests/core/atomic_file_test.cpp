// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/atomic_file.h"
#include "core/notebook_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <csignal>
#include <sys/acl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelvo::core;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct stat statOf(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

mode_t modeOf(const QString& path) { return statOf(path).st_mode & 0777; }

QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool onlyFile(const QTemporaryDir& dir, const QString& name) { return entries(dir.path()) == QStringList{name}; }

bool isSymLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QByteArray linkText(const QString& link) {
    QByteArray text(4096, '\0');
    text.truncate(std::max<ssize_t>(::readlink(QFile::encodeName(link).constData(), text.data(), 4096), 0));
    return text;
}

// A process id that is surely gone: a child that has been reaped.
pid_t reapedPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Runs `read` in a child process, so that a read that hangs or aborts fails the test instead of
// stopping it; the child's exit status is the ReadStatus it got.
std::optional<ReadStatus> readInChild(const std::function<ReadStatus()>& read) {
    const pid_t child = ::fork();
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        const rlimit memory{2L << 30, 2L << 30}; // a read that swallows a device stops at 2 GiB
        ::setrlimit(RLIMIT_AS, &memory);
#endif
        ::_exit(static_cast<int>(read()));
    }
    for (int waited = 0; waited < 500; ++waited) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? std::optional(static_cast<ReadStatus>(WEXITSTATUS(status))) : std::nullopt;
        ::usleep(10 * 1000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return std::nullopt;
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

// Contents made in many pieces of every size, more than the writer holds at once: the file is the pieces
// in order, and the observer saw exactly them, in order, on a thread other than the caller's, all of
// them by the time the save returned.
TEST(AtomicFile, PiecesAreWrittenAndSeenInOrder) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    QByteArray made;
    QByteArray seen;
    bool seenElsewhere = true;
    const auto caller = std::this_thread::get_id();
    const auto error = WriteFileAtomically(
        path,
        [&](const PieceSink& write) {
            for (int i = 0; i < 40; ++i) {
                const QByteArray piece(1 + (i * 7919) % 300000, char('a' + i % 26));
                made += piece;
                if (!write(piece))
                    return false;
            }
            return true;
        },
        {},
        [&](QByteArrayView piece) {
            seen += piece.toByteArray();
            seenElsewhere = seenElsewhere && std::this_thread::get_id() != caller;
        });
    ASSERT_FALSE(error);
    EXPECT_TRUE(readAll(path) == made);
    EXPECT_TRUE(seen == made);
    EXPECT_TRUE(seenElsewhere);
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
    EXPECT_EQ(noParent->path, missing);
    EXPECT_FALSE(noParent->reason.isEmpty());
}

// A link, relative or absolute, or a chain of them: the file it points to is replaced beside itself.
TEST(AtomicFile, ASymbolicLinkStaysAndItsTargetIsSaved) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("real")) && QDir(dir.path()).mkpath(QStringLiteral("links")));
    const QString target = dir.filePath(QStringLiteral("real/n.zlv"));
    const struct {
        const char* link;
        QString pointsTo;
    } cases[] = {
        {"links/relative.zlv", QStringLiteral("../real/n.zlv")},
        {"links/absolute.zlv", target},
        {"links/chain.zlv", QStringLiteral("relative.zlv")},
    };
    for (const auto& c : cases) {
        const QString link = dir.filePath(QString::fromUtf8(c.link));
        if (!isSymLink(link)) {
            ASSERT_TRUE(QFile::link(c.pointsTo, link)) << c.link;
        }
        ASSERT_FALSE(WriteFileAtomically(target, "old"));
        ::chmod(QFile::encodeName(target).constData(), 0640);
        ASSERT_FALSE(WriteFileAtomically(link, c.link)) << c.link;
        EXPECT_TRUE(isSymLink(link)) << c.link << ": the link stays a link";
        EXPECT_EQ(linkText(link), QFile::encodeName(c.pointsTo)) << c.link << ": points where it did";
        EXPECT_EQ(readAll(target), QByteArray(c.link));
        EXPECT_EQ(modeOf(target), mode_t(0640)) << c.link;
        EXPECT_EQ(entries(dir.filePath(QStringLiteral("real"))), QStringList{"n.zlv"}) << c.link;
    }
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("links"))),
              QStringList({"absolute.zlv", "chain.zlv", "relative.zlv"}));
}

TEST(AtomicFile, ADanglingLinkIsAnErrorNamingItsTarget) {
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("n.zlv"));
    const QString target = dir.filePath(QStringLiteral("gone/away.zlv"));
    ASSERT_TRUE(QFile::link(target, link));
    const auto err = WriteFileAtomically(link, "new");
    ASSERT_TRUE(err);
    EXPECT_EQ(err->path, link);
    EXPECT_TRUE(err->reason.contains(target)) << err->reason.toStdString();
    EXPECT_TRUE(isSymLink(link));
    EXPECT_TRUE(onlyFile(dir, QStringLiteral("n.zlv")));

    const FileImage read = ReadWholeFile(link, 100);
    EXPECT_EQ(read.status, ReadStatus::CannotOpen) << "a dangling link is no new, empty file";
    EXPECT_TRUE(read.reason.contains(target)) << read.reason.toStdString();
}

TEST(AtomicFile, SeveralHardLinksNeedAConfirmation) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    const QString other = dir.filePath(QStringLiteral("other.zlv"));
    const QString link = dir.filePath(QStringLiteral("link.zlv"));
    EXPECT_FALSE(SaveNeedsConfirmation(path)) << "a new file";
    ASSERT_FALSE(WriteFileAtomically(path, "old"));
    EXPECT_FALSE(SaveNeedsConfirmation(path)) << "one name";
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    ASSERT_TRUE(QFile::link(path, link));
    for (const QString& name : {path, link}) {
        const auto why = SaveNeedsConfirmation(name);
        ASSERT_TRUE(why) << name.toStdString();
        EXPECT_TRUE(why->contains(name) && why->contains(QStringLiteral("2 hard links")) && !why->contains('\n'))
            << why->toStdString();
    }
    // Confirmed, the save replaces this name's file; the other name keeps the old contents.
    ASSERT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(readAll(other), QByteArray("old"));
    EXPECT_FALSE(SaveNeedsConfirmation(path));
}

TEST(AtomicFile, SpecialFilesAreNeitherReadNorReplaced) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo.zlv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString zero = dir.filePath(QStringLiteral("zero.zlv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    for (const QString& path : {fifo, zero}) {
        // A named pipe without a writer, or an endless device: no hang, no memory exhausted.
        EXPECT_EQ(readInChild([&] { return ReadNotebookFile(path).status; }), ReadStatus::CannotOpen)
            << path.toStdString();
        const FileImage image = ReadNotebookFile(path);
        EXPECT_TRUE(image.reason.contains(QStringLiteral("not a regular file"))) << image.reason.toStdString();
        const auto err = WriteFileAtomically(path, "new");
        ASSERT_TRUE(err) << path.toStdString();
        EXPECT_TRUE(err->reason.contains(QStringLiteral("not a regular file"))) << err->reason.toStdString();
    }
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
    EXPECT_TRUE(isSymLink(zero));
    EXPECT_EQ(entries(dir.path()), QStringList({"fifo.zlv", "zero.zlv"}));
}

TEST(AtomicFile, FilesBeyondTheSizeLimitAreRefused) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.zlv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kMaxNotebookBytes + 1)); // sparse: no disk space used
    }
    const FileImage big = ReadNotebookFile(path);
    EXPECT_EQ(big.status, ReadStatus::CannotOpen);
    EXPECT_TRUE(big.bytes.isEmpty());
    EXPECT_TRUE(big.reason.contains(QStringLiteral("up to 128 MiB"))) << big.reason.toStdString();

    ASSERT_TRUE(QFile::resize(path, 1000));
    EXPECT_EQ(ReadWholeFile(path, 1000).status, ReadStatus::Ok);
    EXPECT_EQ(ReadWholeFile(path, 999).status, ReadStatus::CannotOpen);

    // What could not be read again is not written either.
    const Folders huge{{"Huge", QByteArray(kMaxNotebookBytes, 'x') + "\r\n"}};
    const auto err = WriteNotebookFile(path, huge, "");
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->reason.contains(QStringLiteral("up to 128 MiB"))) << err->reason.toStdString();
    EXPECT_EQ(QFileInfo(path).size(), 1000);
}

TEST(AtomicFile, LongFileNamesCanBeSaved) {
    QTemporaryDir dir;
    for (const QByteArray& name :
         {QByteArray(250, 'n'), QByteArray(255, 'n'), QByteArray(125, 'n') + "\xc3\xa9" + QByteArray(123, 'e')}) {
        const QString path = dir.filePath(QFile::decodeName(name));
        EXPECT_FALSE(WriteFileAtomically(path, "old")) << name.size() << " bytes";
        EXPECT_FALSE(WriteFileAtomically(path, "new")) << name.size() << " bytes";
        EXPECT_EQ(readAll(path), QByteArray("new"));
        const QByteArray stem = TempFileStem(name, ThisProcessTempOwner());
        EXPECT_LE(stem.size() + kTempRandomLength, kMaxFileNameBytes);
        EXPECT_TRUE(QString::fromUtf8(stem).toUtf8() == stem) << "never cut inside a character";
        EXPECT_EQ(TempFileOwnerOf(name, stem + "AbC123"), ThisProcessTempOwner());
        QFile::remove(path);
    }
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(AtomicFile, TempNamesCarryTheirOwner) {
    const TempFileOwner me = ThisProcessTempOwner();
    EXPECT_EQ(me.boot.size(), 12);
    EXPECT_NE(me.pidNamespace, 0u);
    EXPECT_EQ(me.pid, quint64(::getpid()));
    EXPECT_NE(me.startTime, 0u);
    const QByteArray stem = TempFileStem("n.zlv", me);
    EXPECT_TRUE(stem.startsWith(".n.zlv.tmp-" + me.boot + '-'));
    EXPECT_EQ(TempFileOwnerOf("n.zlv", stem + "x1Y2z3"), me);
    for (const QByteArray& other :
         {stem + "x1Y2z", stem + "x1Y2z3.", stem + "x1Y-z3", ".n.zlv.tmp-" + QByteArray::number(::getpid()),
          QByteArray("n.zlv"), TempFileStem("m.zlv", me) + "x1Y2z3"})
        EXPECT_FALSE(TempFileOwnerOf("n.zlv", other)) << other.toStdString();
}

// Only temporary files whose writer is proven gone are removed: made in this boot and this process-id
// namespace by a process that no longer runs. Everything else may be a save in progress.
TEST(AtomicFile, ASaveRemovesOnlyTempFilesProvenAbandoned) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    const TempFileOwner me = ThisProcessTempOwner();
    TempFileOwner gone = me;
    gone.pid = quint64(reapedPid());
    TempFileOwner reused = me; // this process's id, but another process's start time
    reused.startTime += 1;
    TempFileOwner otherNamespace = gone;
    otherNamespace.pidNamespace += 1;
    TempFileOwner otherBoot = gone;
    otherBoot.boot = otherBoot.boot == "000000000000" ? "000000000001" : "000000000000";
    TempFileOwner unknownStart = reused;
    unknownStart.startTime = 0;

    const struct {
        const char* what;
        QByteArray name;
        bool removed;
    } cases[] = {
        {"its writer is gone", TempFileStem("n.zlv", gone) + "aaaaaa", true},
        {"its writer's number was reused", TempFileStem("n.zlv", reused) + "bbbbbb", true},
        {"its writer runs (this process)", TempFileStem("n.zlv", me) + "cccccc", false},
        {"another process-id namespace", TempFileStem("n.zlv", otherNamespace) + "dddddd", false},
        {"another boot or machine", TempFileStem("n.zlv", otherBoot) + "eeeeee", false},
        {"a running number without start time", TempFileStem("n.zlv", unknownStart) + "ffffff", false},
        {"a name by process id only", ".n.zlv.tmp-" + QByteArray::number(gone.pid), false},
        {"this process's id only (a save elsewhere)", ".n.zlv.tmp-" + QByteArray::number(::getpid()), false},
        {"another file's", TempFileStem("m.zlv", gone) + "gggggg", false},
    };
    for (const auto& c : cases) {
        QFile f(dir.filePath(QString::fromUtf8(c.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << c.what;
    }
    const QString folder = dir.filePath(QString::fromUtf8(TempFileStem("n.zlv", gone) + "hhhhhh"));
    ASSERT_TRUE(QDir().mkdir(folder));

    ASSERT_FALSE(WriteFileAtomically(path, "new"));
    EXPECT_EQ(readAll(path), QByteArray("new"));
    for (const auto& c : cases)
        EXPECT_EQ(QFile::exists(dir.filePath(QString::fromUtf8(c.name))), !c.removed) << c.what;
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "a folder is never removed";
}

TEST(AtomicFile, GroupAndOwnerAreKept) {
    if (::geteuid() != 0)
        GTEST_SKIP()
            << "giving a file another owner and group needs root (the desktop tier covers a user in the group)";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    ASSERT_FALSE(WriteFileAtomically(path, "old"));
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_FALSE(WriteFileAtomically(path, "new"));
    const struct stat st = statOf(path);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

class AccessLists : public testing::Test {
protected:
    void SetUp() override {
        m_path = m_dir.filePath(QStringLiteral("n.zlv"));
        ASSERT_FALSE(WriteFileAtomically(m_path, "old"));
        if (!setList(m_path, ACL_TYPE_ACCESS, "u::rw-,u:65534:r--,g::---,m::r--,o::---"))
            GTEST_SKIP() << "this file system keeps no access control lists: " << std::strerror(errno);
    }

    static bool setList(const QString& path, acl_type_t type, const char* text) {
        const acl_t acl = ::acl_from_text(text);
        const bool set = acl && ::acl_set_file(QFile::encodeName(path).constData(), type, acl) == 0;
        ::acl_free(acl);
        return set;
    }

    static QString listOf(const QString& path) {
        const acl_t acl = ::acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
        char* const text = acl ? ::acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE) : nullptr;
        const QString result = text ? QString::fromUtf8(text) : QStringLiteral("<none>");
        ::acl_free(text);
        ::acl_free(acl);
        return result;
    }

    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(AccessLists, TheListIsKept) {
    ASSERT_FALSE(WriteFileAtomically(m_path, "new"));
    EXPECT_EQ(listOf(m_path), QStringLiteral("u::rw-,u:nobody:r--,g::---,m::r--,o::---"));
    EXPECT_EQ(readAll(m_path), QByteArray("new"));
}

// The folder's default list would give a new file entries the old one did not have.
TEST_F(AccessLists, AFolderDefaultListAddsNoAccess) {
    ASSERT_TRUE(setList(m_dir.path(), ACL_TYPE_DEFAULT, "u::rwx,u:65534:rw-,g::r-x,m::rwx,o::r-x"));
    ASSERT_TRUE(setList(m_path, ACL_TYPE_ACCESS, "u::rw-,g::r--,o::---"));
    ASSERT_FALSE(WriteFileAtomically(m_path, "new"));
    EXPECT_EQ(listOf(m_path), QStringLiteral("u::rw-,g::r--,o::---"));
}
