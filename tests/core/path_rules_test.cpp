// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/path_rules.h"
#include "core/private_data.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace zelvo::core;

namespace {

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

// The user's data folder, with its trailing separator: the one XDG_DATA_HOME names below `home` on Linux,
// %APPDATA%\Zelvo on Windows.
QString ExpectedDataDir(const QTemporaryDir& home) {
#ifdef Q_OS_WIN
    Q_UNUSED(home);
    return UserDataDir() + QLatin1Char('/');
#else
    return home.filePath(QStringLiteral("data/zelvo/"));
#endif
}

} // namespace

TEST(PathRules, ProgramDirFromExecutable) {
    EXPECT_EQ(ProgramDirFromExecutable(QStringLiteral("/opt/zelvo/bin/zelvo")), QStringLiteral("/opt/zelvo/bin/"));
    EXPECT_EQ(ProgramDirFromExecutable(QStringLiteral("/zelvo")), QStringLiteral("/"));
    EXPECT_EQ(ProgramDirFromExecutable(QStringLiteral("zelvo")), QDir::currentPath() + QLatin1Char('/'));
}

TEST(PathRules, DataFilePath) {
    const QString dir = QStringLiteral("/home/u/zelvo/");
    struct Case {
        const char* name;
        const char* path;
    };
    for (const Case& c :
         {Case{"Zelvo.zlv", "/home/u/zelvo/Zelvo.zlv"}, Case{"sub/work.zlv", "/home/u/zelvo/sub/work.zlv"},
          Case{"../other.zlv", "/home/u/zelvo/../other.zlv"}, Case{"/data/n.zlv", "/data/n.zlv"}})
        EXPECT_EQ(DataFilePath(dir, QString::fromUtf8(c.name)), QString::fromUtf8(c.path)) << c.name;
}

TEST(PathRules, StoredDataFileName) {
    struct Case {
        const char* programDir;
        const char* chosen;
        const char* stored;
    };
    const std::vector<Case> cases = {
        {"/home/u/zelvo/", "/data/notes", "/data/notes.zlv"},
        {"/home/u/zelvo/", "/my.files/notes", "/my.files/notes"}, // a "." anywhere: no extension
        {"/home/u/zelvo/", "/home/u/zelvo/work.zlv", "work.zlv"},
        {"/home/u/zelvo/", "/home/u/zelvo/sub/work", "sub/work.zlv"},
        {"/home/u/zelvo/", "/home/u/zelvox/work.zlv", "/home/u/zelvox/work.zlv"},
#ifdef Q_OS_WIN
        {"C:/Notes/", "c:/NOTES/work.zlv", "work.zlv"},
#else
        {"/home/u/Notes/", "/home/u/NOTES/work.zlv", "/home/u/NOTES/work.zlv"}, // case counts here
#endif
    };
    for (const Case& c : cases) {
        const QString stored = StoredDataFileName(QString::fromUtf8(c.programDir), QString::fromUtf8(c.chosen));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.chosen;
        // The stored name leads back to the chosen file (on Windows, in the program folder's case).
        if (QString::fromUtf8(c.chosen).contains(QLatin1Char('.'))) {
            EXPECT_EQ(DataFilePath(QString::fromUtf8(c.programDir), stored)
                          .compare(QString::fromUtf8(c.chosen), kFileNameCase),
                      0)
                << c.chosen;
        }
    }
}

#ifdef Q_OS_UNIX
TEST(PathRules, MakePrivateDirLeavesOnlyTheOwnerIn) {
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    ::umask(022);
    const QString fresh = root.filePath(QStringLiteral("share/zelvo"));
    ASSERT_TRUE(MakePrivateDir(fresh));
    EXPECT_EQ(mode(fresh), 0700u);

    const QString open = root.filePath(QStringLiteral("old"));
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0775);
    ASSERT_TRUE(MakePrivateDir(open));
    EXPECT_EQ(mode(open), 0700u); // an older version's folder is narrowed

    QFile file(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(MakePrivateDir(file.fileName()));
}
#endif

// What the machine keeps about a notebook lies in one private folder per notebook, found again under
// any name of the file and never shared by two notebooks.
TEST(PathRules, NotebookDataDirIsPrivateAndOnePerNotebook) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString notebook = home.filePath(QStringLiteral("Zelvo.zlv"));
    const QString link = home.filePath(QStringLiteral("link.zlv"));
    ASSERT_TRUE(QFile(notebook).open(QIODevice::WriteOnly));
#ifdef Q_OS_UNIX
    ASSERT_TRUE(QFile::link(notebook, link)); // a Windows shortcut is no link to the file system
#endif

    const QString dir = NotebookDataDir(notebook);
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.startsWith(ExpectedDataDir(home) + QStringLiteral("notebooks/"))) << qPrintable(dir);
#ifdef Q_OS_UNIX
    EXPECT_EQ(NotebookDataDir(link), dir);
#endif
    EXPECT_NE(NotebookDataDir(home.filePath(QStringLiteral("Other.zlv"))), dir);
    EXPECT_EQ(NotebookKey(home.filePath(QStringLiteral("new.zlv"))),
              NotebookKey(home.filePath(QStringLiteral("sub/../new.zlv"))));
#ifdef Q_OS_UNIX
    for (const QString& path : {home.filePath(QStringLiteral("data/zelvo")), dir}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << qPrintable(path);
    }
#endif
    qunsetenv("XDG_DATA_HOME");
}

// The notes stay beside the program only in a portable copy; a folder that merely can be written (a build
// tree, ~/.local/bin) does not make one.
TEST(PathRules, NotesDirIsTheProgramsFolderOnlyForAPortableCopy) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    const QString data = ExpectedDataDir(home);
    struct Case {
        const char* what;
        const char* file; // made in the program's folder ("" = none)
        bool readOnly;
        bool portable;
    };
    for (const Case& c :
         {Case{"an empty folder", "", false, false}, Case{"settings beside it", "Zelvo.ini", false, true},
          Case{"a notebook beside it", "Zelvo.zlv", false, true}, Case{"another file only", "zelvo", false, false},
          Case{"a notebook in a folder that cannot be written", "Zelvo.zlv", true, false}}) {
#ifdef Q_OS_UNIX
        if (c.readOnly && ::geteuid() == 0)
            continue; // root writes into any folder
#else
        if (c.readOnly)
            continue; // a folder's read-only attribute does not keep files out of it on Windows
#endif
        const QString dir = home.filePath(QString::fromUtf8(c.what)) + QLatin1Char('/');
        ASSERT_TRUE(QDir().mkpath(dir));
        if (*c.file) {
            ASSERT_TRUE(QFile(dir + QString::fromUtf8(c.file)).open(QIODevice::WriteOnly));
        }
        if (c.readOnly) {
            ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
        }
        EXPECT_EQ(NotesDir(dir), c.portable ? dir : data) << c.what;
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qunsetenv("XDG_DATA_HOME");
}
