// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/file_lock.h"
#include "core/private_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using zelvo::core::FileLock;
using zelvo::core::LockNotebook;
using zelvo::core::NotebookLockPath;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A child process that takes the lock and holds it until killed; returns its pid once it holds it.
pid_t holdInChild(const QString& lockPath) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        FileLock lock = FileLock::take(lockPath, QStringLiteral("holder"));
        const char state = lock.held() ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    [[maybe_unused]] auto n = ::read(ready[0], &state, 1);
    ::close(ready[0]);
    return state == 'y' ? pid : -1;
}

void killChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

TEST(FileLock, TheHolderIsNamedAndTheLockIsGoneWithIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".n.zlv.lock"));
    const pid_t holder = holdInChild(path);
    ASSERT_GT(holder, 0);
    FileLock second = FileLock::take(path, QStringLiteral("me"), 100);
    EXPECT_EQ(second.state(), FileLock::State::Busy);
    EXPECT_EQ(second.ownerPid(), holder);
    EXPECT_EQ(second.owner(), QStringLiteral("holder (process %1)").arg(holder));
    // Killed without a chance to clean up: the system lets the lock go, the file left behind blocks nobody.
    killChild(holder);
    EXPECT_TRUE(QFileInfo::exists(path));
    FileLock third = FileLock::take(path, QStringLiteral("me"));
    ASSERT_TRUE(third.held());
    third.release();
    EXPECT_FALSE(QFileInfo::exists(path)) << "released: the lock file is removed";
}

TEST(FileLock, TwoLocksOfOneProcessExcludeEachOther) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    FileLock first = FileLock::take(path, QStringLiteral("zelvo"));
    ASSERT_TRUE(first.held());
    const FileLock second = FileLock::take(path, QStringLiteral("zelvo"));
    EXPECT_EQ(second.state(), FileLock::State::Busy);
    EXPECT_EQ(second.owner(), QStringLiteral("zelvo (process %1)").arg(::getpid()));
    FileLock moved = std::move(first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.held());
    EXPECT_EQ(FileLock::take(path, QStringLiteral("zelvo")).state(), FileLock::State::Busy);
}

TEST(FileLock, ALockFileWithoutALiveOwnerIsTaken) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.lock"));
    for (const QByteArray& left : {QByteArray(), QByteArray("garbage\0\xff", 9), QByteArray("99999999 zelvo\n")}) {
        writeFile(path, left);
        FileLock lock = FileLock::take(path, QStringLiteral("zelvo"));
        EXPECT_TRUE(lock.held()) << left.toHex().constData();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray::number(qint64(::getpid())) + " zelvo\n");
    }
}

TEST(FileLock, NoLinkOrSpecialFileIsFollowed) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("precious"));
    writeFile(target, "keep");
    const QString link = dir.filePath(QStringLiteral("link.lock"));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(FileLock::take(link, QStringLiteral("zelvo")).state(), FileLock::State::Unavailable);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
    const QString fifo = dir.filePath(QStringLiteral("fifo.lock"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(FileLock::take(fifo, QStringLiteral("zelvo")).state(), FileLock::State::Unavailable);
    EXPECT_EQ(FileLock::take(dir.filePath(QStringLiteral("missing/x.lock")), QStringLiteral("zelvo")).state(),
              FileLock::State::Unavailable);
}

// The runtime folder of one test: $XDG_RUNTIME_DIR pointed at a private folder while it lives.
class RuntimeDir {
public:
    RuntimeDir() : m_before(qgetenv("XDG_RUNTIME_DIR")) {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~RuntimeDir() {
        if (m_before.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_before);
    }
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_before;
    QTemporaryDir m_dir;
};

TEST(FileLock, ANotebooksLockIsInTheRuntimeFolderNeverBesideItAndSharedByItsLinks) {
    const RuntimeDir runtime;
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("real")));
    const QString notebook = dir.filePath(QStringLiteral("real/Zelvo.zlv"));
    writeFile(notebook, "\r\n");
    const QString link = dir.filePath(QStringLiteral("Notes.zlv"));
    ASSERT_TRUE(QFile::link(notebook, link));
    EXPECT_EQ(QFileInfo(NotebookLockPath(notebook)).path(), runtime.path());
    EXPECT_EQ(NotebookLockPath(link), NotebookLockPath(notebook));
    EXPECT_NE(NotebookLockPath(dir.filePath(QStringLiteral("real/Other.zlv"))), NotebookLockPath(notebook));
    // A notebook not saved yet, through a linked folder: the lock it will have once it exists.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real")), dir.filePath(QStringLiteral("linked"))));
    const QString viaLinkedFolder = dir.filePath(QStringLiteral("linked/new.zlv"));
    const QString lockBefore = NotebookLockPath(viaLinkedFolder);
    writeFile(viaLinkedFolder, "\r\n");
    EXPECT_EQ(lockBefore, NotebookLockPath(viaLinkedFolder));
    const FileLock viaFile = LockNotebook(notebook, QStringLiteral("zelvo"));
    ASSERT_TRUE(viaFile.held());
    EXPECT_TRUE(QFileInfo::exists(viaFile.path()));
    EXPECT_EQ(LockNotebook(link, QStringLiteral("zelvo-cli")).state(), FileLock::State::Busy);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("real"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("Zelvo.zlv"), QStringLiteral("new.zlv")}));
}

TEST(FileLock, WithoutAPrivateRuntimeFolderTheLockIsUnavailable) {
    const RuntimeDir runtime;
    QTemporaryDir open;
    ::chmod(QFile::encodeName(open.path()).constData(), 0777);
    EXPECT_TRUE(zelvo::core::PrivateRuntimeDir(open.path(), open.path(), QString()).isEmpty());
    EXPECT_EQ(FileLock::take(QString(), QStringLiteral("zelvo")).state(), FileLock::State::Unavailable);
}

TEST(FileLock, TakingANotebooksLockRemovesOnlyTheOldLockFilesThatAreZelvos) {
    const RuntimeDir runtime;
    QTemporaryDir dir;
    const QString notebook = dir.filePath(QStringLiteral("Zelvo.zlv"));
    writeFile(notebook, "\r\n");
    struct Case {
        const char* name;
        QByteArray text;
        bool removed;
    };
    const Case cases[] = {
        {".Zelvo.zlv.lock", "1234 zelvo\n", true},
        {".Zelvo.zlv.sync-conflict-20261231-101010-ABCDEF7.lock", "99 zelvo-cli\n", true},
        {".Zelvo.zlv (conflicted copy 2026-12-31 101010).lock", "7 zelvo", true},
        {".Zelvo.zlv.sync-conflict-20261231-101011-ABCDEF7.lock", "my own words", false},
        {".Zelvo.zlv.sync-conflict-20261231-101012-ABCDEF7.lock", "", false},
        {".Zelvo.zlv.sync-conflict-20261231-101013-ABCDEF7.lock", "12 zelvo\nand more", false},
        {".Other.zlv.lock", "1 zelvo\n", false},
        {"Zelvo.zlv.lock", "1 zelvo\n", false},
    };
    for (const Case& c : cases)
        writeFile(dir.filePath(QString::fromLatin1(c.name)), c.text);
    // One that a live program (an older Zelvo) still holds stays.
    const QString heldName = dir.filePath(QStringLiteral(".Zelvo.zlv.sync-conflict-20261231-101014-ABCDEF7.lock"));
    const FileLock held = FileLock::take(heldName, QStringLiteral("zelvo"));
    ASSERT_TRUE(held.held());
    ASSERT_TRUE(LockNotebook(notebook, QStringLiteral("zelvo")).held());
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo::exists(heldName));
}
