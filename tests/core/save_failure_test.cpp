// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_process.h"
#include "core/notebook_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <cstring>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zelvo::test;
using namespace zelvo::core;

namespace {

const Folders kOld{{"Old", "kept\r\n"}};

// A notebook directory holding the old notebook, and a JSON file outside it to import over it.
class SaveFailure : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(m_notebookDir));
        ASSERT_FALSE(WriteNotebookFile(m_notebook, kOld, "pw"));
        m_oldBytes = ReadFileBytes(m_notebook);
        WriteFileBytes(m_json,
                       QByteArray(R"({"folders": [{"name": "New", "text": ")") + QByteArray(5000, 'n') + "\"}]}");
    }

    CliRun import(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                  const QStringList& wrapper = {}) const {
        return RunCli({"--password-stdin", "import", "--force", m_json, m_notebook}, "pw\n", environment, wrapper);
    }

    void expectOldFileKept(const CliRun& run, const char* reason) const {
        EXPECT_EQ(run.status, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(m_notebook.toUtf8())) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(reason)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1);
        EXPECT_EQ(ReadFileBytes(m_notebook), m_oldBytes);
        EXPECT_EQ(QDir(m_notebookDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"n.zlv"})
            << "no temporary file left";
    }

    QProcessEnvironment shimmed(const QStringList& settings) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", ZELVO_FAIL_SHIM_PATH);
        env.insert("ZELVO_FAIL_DIR", m_notebookDir);
        // A sanitizer build of zelvo-cli accepts a library preloaded before its runtime.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        for (const QString& setting : settings)
            env.insert(setting.section('=', 0, 0), setting.section('=', 1));
        return env;
    }

    QTemporaryDir m_dir;
    QString m_notebookDir = m_dir.filePath("notes");
    QString m_notebook = m_notebookDir + "/n.zlv";
    QString m_json = m_dir.filePath("new.json");
    QByteArray m_oldBytes;
};

struct ShimCase {
    const char* what;
    QStringList settings;
    int error;
};

class FullOrBrokenDisk : public SaveFailure, public testing::WithParamInterface<ShimCase> {};

TEST_P(FullOrBrokenDisk, OldFileStaysAndTheErrorNamesIt) {
    const CliRun run = import(shimmed(GetParam().settings));
    expectOldFileKept(run, std::strerror(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullOrBrokenDisk,
    testing::Values(ShimCase{"full at once", {"ZELVO_FAIL_AFTER=0"}, ENOSPC},
                    ShimCase{"full part-way", {"ZELVO_FAIL_AFTER=1000", "ZELVO_FAIL_ERRNO=ENOSPC"}, ENOSPC},
                    ShimCase{"I/O error", {"ZELVO_FAIL_AFTER=10", "ZELVO_FAIL_ERRNO=EIO"}, EIO},
                    ShimCase{"file too large", {"ZELVO_FAIL_AFTER=4096", "ZELVO_FAIL_ERRNO=EFBIG"}, EFBIG},
                    ShimCase{"sync fails", {"ZELVO_FAIL_FSYNC=1", "ZELVO_FAIL_ERRNO=EIO"}, EIO},
                    ShimCase{"rename fails", {"ZELVO_FAIL_RENAME=1", "ZELVO_FAIL_ERRNO=EIO"}, EIO}));

// The versions' folder on a full or broken disk: the save goes through all the same, the notebook holds
// the new notes, and one warning on standard error says that the old file was not kept.
TEST_F(SaveFailure, VersionsThatCannotBeKeptNeverFailTheSave) {
    const QString data = m_dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));
    const QStringList cases[] = {
        {"ZELVO_FAIL_LINK=1", "ZELVO_FAIL_AFTER=0"},     // full: no link, no copy
        {"ZELVO_FAIL_LINK=1", "ZELVO_FAIL_FSYNC=1"},     // the copy cannot be synced
        {"ZELVO_FAIL_RENAME=1", "ZELVO_FAIL_ERRNO=EIO"}, // the link cannot be filed
    };
    for (const QStringList& settings : cases) {
        ASSERT_FALSE(WriteNotebookFile(m_notebook, kOld, "pw"));
        QProcessEnvironment env = shimmed(settings);
        env.insert("ZELVO_FAIL_DIR", data);
        env.insert("XDG_DATA_HOME", data);
        const CliRun run = import(env);
        const QString what = settings.join(' ');
        EXPECT_EQ(run.status, 0) << qPrintable(what) << run.err.toStdString();
        // One warning; the other line names the legacy format that the import wrote.
        EXPECT_EQ(run.err.count("warning"), 1) << qPrintable(what) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 2) << qPrintable(what) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("not kept as a version")) << qPrintable(what) << run.err.toStdString();
        EXPECT_EQ(UnlockNotebook(ReadFileBytes(m_notebook), "pw").value().folders.at(0).name, QByteArray("New"));
        const CliRun listed = RunCli({"versions", m_notebook}, {}, env);
        EXPECT_EQ(listed.out, QByteArray()) << qPrintable(what);
    }
}

// The power-failure promise: the new file's bytes reach the disk before the rename, and the rename itself
// (the folder's entry) after it; without the folder's sync a crash may bring back the old name's old file.
TEST_F(SaveFailure, TheFileIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    const QString log = m_dir.filePath("sync.log");
    const CliRun run = import(shimmed({"ZELVO_SYNC_LOG=" + log}));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QByteArray events = ReadFileBytes(log);
    const qsizetype renamed = events.indexOf("rename\n");
    ASSERT_GE(renamed, 0) << events.toStdString();
    EXPECT_TRUE(events.first(renamed).contains("sync file\n")) << events.toStdString();
    EXPECT_TRUE(events.sliced(renamed).contains("sync folder\n")) << events.toStdString();
}

// A save that cannot give the new file the old one's group or access list makes it its owner's alone.
TEST_F(SaveFailure, WhatCannotBeKeptIsNarrowedNeverWidened) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving the old file another group needs root";
    const QByteArray file = QFile::encodeName(m_notebook);
    ASSERT_EQ(::chown(file.constData(), 0, 65534), 0);
    ASSERT_EQ(::chmod(file.constData(), 0640), 0);
    CliRun run = import(shimmed({"ZELVO_FAIL_FCHOWN=1", "ZELVO_FAIL_ERRNO=1"}));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << "the group could not be kept";
    EXPECT_EQ(st.st_gid, 0u);

    const acl_t list = ::acl_from_text("u::rw-,u:65534:r--,g::r--,m::r--,o::---");
    const bool listSet = ::acl_set_file(file.constData(), ACL_TYPE_ACCESS, list) == 0;
    ::acl_free(list);
    if (!listSet)
        GTEST_SKIP() << "this file system keeps no access control lists";
    run = import(shimmed({"ZELVO_FAIL_XATTR=1", "ZELVO_FAIL_ERRNO=1"}));
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    ASSERT_EQ(::stat(file.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode_t(0600)) << "the access list could not be kept";
    EXPECT_EQ(::acl_extended_file(file.constData()), 0);
}

TEST_F(SaveFailure, ShimLetsWritesWithinTheirBudgetThrough) {
    const CliRun run = import(shimmed({"ZELVO_FAIL_AFTER=100000"}));
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(UnlockNotebook(ReadFileBytes(m_notebook), "pw").value().folders.at(0).name, QByteArray("New"));
}

TEST_F(SaveFailure, ReadOnlyDirectoryAndReadOnlyFile) {
    // Root may write anywhere, so the save runs as nobody.
    const bool root = ::geteuid() == 0;
    const QStringList asNobody =
        root ? QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} : QStringList{};
    const auto setMode = [](const QString& path, mode_t mode) { ::chmod(QFile::encodeName(path).constData(), mode); };
    setMode(m_dir.path(), 0755);
    setMode(m_json, 0644);

    // The file itself may be written, its directory may not: no temporary file can be made beside it.
    setMode(m_notebook, 0666);
    setMode(m_notebookDir, root ? 0755 : 0555);
    expectOldFileKept(import(QProcessEnvironment::systemEnvironment(), asNobody), std::strerror(EACCES));

    // A read-only file in a writable directory is not replaced either.
    setMode(m_notebookDir, 0777);
    setMode(m_notebook, 0444);
    expectOldFileKept(import(QProcessEnvironment::systemEnvironment(), asNobody), std::strerror(EACCES));
    setMode(m_notebookDir, 0755);
}

TEST_F(SaveFailure, UnreadableFileIsReportedNotTakenAsEmpty) {
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(m_notebookDir).constData(), 0755);
    ::chmod(QFile::encodeName(m_notebook).constData(), 0);
    const QStringList asNobody =
        ::geteuid() == 0 ? QStringList{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"} : QStringList{};
    const CliRun run =
        RunCli({"--password-stdin", "list", m_notebook}, "pw\n", QProcessEnvironment::systemEnvironment(), asNobody);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("cannot open")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(m_notebook.toUtf8()));
    EXPECT_TRUE(run.out.isEmpty());
}

TEST_F(SaveFailure, ReadFailingPartWayIsReportedNotTakenAsTheWholeFile) {
    const CliRun run = RunCli({"--password-stdin", "export", m_notebook}, "pw\n",
                              shimmed({"ZELVO_FAIL_READ=1", "ZELVO_FAIL_AFTER=5", "ZELVO_FAIL_ERRNO=EIO"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("to its end")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(std::strerror(EIO)));
    EXPECT_TRUE(run.out.isEmpty());
}

} // namespace
