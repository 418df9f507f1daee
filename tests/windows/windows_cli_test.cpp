// SPDX-License-Identifier: GPL-3.0-or-later
// zelvo-cli.exe as a Windows process: its standard streams carry bytes, its saves go through the Windows
// file layer, and a wrong password or a locked notebook fails with a message.
#include "cli/cli.h"
#include "core/file_lock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo;

namespace {

struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Under Wine the build's Unix path is reached through drive Z:.
QString CliPath() {
    const QString path = QStringLiteral(ZELVO_CLI_PATH);
    return path.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + path : path;
}

CliRun RunCli(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(CliPath(), arguments);
    CliRun run;
    if (!process.waitForStarted(20000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.status = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Line ends of both kinds and a byte 26 inside a folder's text: text-mode streams would change them.
const QByteArray kJson = "{\"folders\": [{\"name\": \"Work\", \"text\": \"one\\r\\ntwo\\n\\u001a end\"},"
                         " {\"name\": \"Caf\xc3\xa9\", \"text\": \"\"}]}";

} // namespace

TEST(WindowsCli, ImportListExportRoundTripWithPasswords) {
    const QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("in.json"));
    WriteBytes(json, kJson);
    for (const char* format : {"--strong", ""}) {
        SCOPED_TRACE(format);
        const QString notebook = dir.filePath(QStringLiteral("n%1.zlv").arg(QLatin1String(format)));
        QStringList import{QStringLiteral("--password-stdin"), QStringLiteral("import")};
        if (*format)
            import << QLatin1String(format);
        const CliRun made = RunCli(import << json << notebook, "secret\r\n");
        ASSERT_EQ(made.status, cli::kExitOk) << made.err.constData();

        const CliRun list = RunCli({QStringLiteral("--password-stdin"), QStringLiteral("list"), notebook}, "secret\n");
        ASSERT_EQ(list.status, cli::kExitOk) << list.err.constData();
        EXPECT_EQ(list.out, QByteArray("Work\nCaf\xc3\xa9\n")); // "\n" as written, no "\r\n"

        const CliRun exported =
            RunCli({QStringLiteral("--password-stdin"), QStringLiteral("export"), notebook}, "secret\n");
        ASSERT_EQ(exported.status, cli::kExitOk) << exported.err.constData();
        // The JSON's own line ends stay "\n", and so do the text's, which the notebook keeps as CR LF.
        EXPECT_TRUE(exported.out.contains("\"text\": \"one\\ntwo\\n")) << exported.out.constData();
        EXPECT_FALSE(exported.out.contains('\r'));

        const CliRun wrong = RunCli({QStringLiteral("--password-stdin"), QStringLiteral("list"), notebook}, "nope\n");
        EXPECT_EQ(wrong.status, cli::kExitFailure);
        EXPECT_FALSE(wrong.err.isEmpty());
    }
}

TEST(WindowsCli, WriteRefusedWhileTheWindowHoldsTheNotebook) {
    const QTemporaryDir dir;
    const QString json = dir.filePath(QStringLiteral("in.json"));
    const QString notebook = dir.filePath(QStringLiteral("Zelvo.zlv"));
    WriteBytes(json, kJson);
    ASSERT_EQ(RunCli({QStringLiteral("--password-stdin"), QStringLiteral("import"), json, notebook}, "old\n").status,
              cli::kExitOk);
    QFile file(notebook);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    {
        const core::FileLock window = core::LockNotebook(notebook, QStringLiteral("zelvo"));
        ASSERT_TRUE(window.held()) << qPrintable(window.reason());
        const CliRun refused =
            RunCli({QStringLiteral("--password-stdin"), QStringLiteral("passwd"), notebook}, "old\nnew\n");
        EXPECT_EQ(refused.status, cli::kExitFailure);
        EXPECT_TRUE(refused.err.contains("zelvo")) << refused.err.constData();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }
    // Let go, the same command goes through.
    const CliRun changed =
        RunCli({QStringLiteral("--password-stdin"), QStringLiteral("passwd"), notebook}, "old\nnew\n");
    EXPECT_EQ(changed.status, cli::kExitOk) << changed.err.constData();
    EXPECT_EQ(RunCli({QStringLiteral("--password-stdin"), QStringLiteral("list"), notebook}, "new\n").status,
              cli::kExitOk);
}
