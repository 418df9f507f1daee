// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_process.h"
#include "core/file_lock.h"
#include "core/notebook_file.h"
#include "core/strong_format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

using namespace zelvo::test;
using zelvo::core::FirstLine;
using zelvo::core::IsFolderHeader;
using zelvo::core::NeedsPassword;

namespace {

const QStringList kStdin{QStringLiteral("--password-stdin")};

const QByteArray kJson = R"({"folders": [
    {"name": "Ideas", "text": "first\nsecond é €\n\n"},
    {"name": "a]b", "text": "[x]\n"},
    {"name": "Empty", "text": ""},
    {"name": "Käse 😀", "text": "\ttab\n"}
]})";

class Cli : public testing::Test {
protected:
    // What zelvo-cli remembers of the notebooks it writes goes below the test's own folder.
    Cli() { qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("data")))); }
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    // Each call writes a file of its own.
    QString json(const QByteArray& content = kJson) const {
        const QString file = m_dir.filePath(QStringLiteral("in-%1.json").arg(++m_jsonFiles));
        WriteFileBytes(file, content);
        return file;
    }
    // A notebook written by zelvo-cli itself.
    QString notebook(const QByteArray& password, const char* name = "n.zlv") const {
        const QString file = path(name);
        const CliRun run = RunCli(kStdin + QStringList{"import", json(), file}, password + '\n');
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return file;
    }

    QTemporaryDir m_dir;
    mutable int m_jsonFiles = 0;
};

QJsonDocument Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes); }

// The peak memory in KiB of one zelvo-cli run, its output dropped; -1 when it did not succeed. A small
// program starts it and reads its peak: a child of the test itself would count the test's memory too
// (a process's peak includes that of the memory it had before its exec).
long PeakKib(const QStringList& arguments, const QByteArray& input) {
    const QString peak = QStringLiteral(
        "import resource, subprocess, sys\n"
        "run = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)\n"
        "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss if run.returncode == 0 else -1)\n");
    const CliRun run = RunCli(arguments, input, QProcessEnvironment::systemEnvironment(),
                              {QStringLiteral("python3"), QStringLiteral("-c"), peak});
    bool ok = false;
    const long kib = run.out.trimmed().toLong(&ok);
    return run.status == 0 && ok ? kib : -1;
}

} // namespace

TEST_F(Cli, ExportImportRoundTrip) {
    const QString file = notebook("s3cret");
    EXPECT_TRUE(NeedsPassword(ReadFileBytes(file)));

    const CliRun exported = RunCli(kStdin + QStringList{"export", file}, "s3cret\n");
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    const QByteArray expected = R"({"folders": [
        {"name": "Ideas", "text": "first\nsecond é €\n\n"},
        {"name": "a]b", "text": "[x]\n"},
        {"name": "Empty", "text": ""},
        {"name": "Käse 😀", "text": "        tab\n"}
    ]})";
    EXPECT_EQ(Json(exported.out), Json(expected)) << exported.out.toStdString();

    const CliRun listed = RunCli(kStdin + QStringList{"list", file}, "s3cret\n");
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, QByteArray("Ideas\na]b\nEmpty\nKäse 😀\n"));

    // The exported JSON imports into the same file bytes.
    const QString again = path("again.zlv");
    EXPECT_EQ(RunCli(kStdin + QStringList{"import", json(exported.out), again}, "s3cret\n").status, 0);
    EXPECT_EQ(ReadFileBytes(again), ReadFileBytes(file));
}

// Export writes the JSON while it reads. A notebook that its password opens up to a damaged line fails
// the command: with nothing written yet as a wrong password, after a part of the JSON went out with a
// message that says the JSON is incomplete.
TEST_F(Cli, ExportOfADamagedNotebookFails) {
    const struct {
        zelvo::core::Folders folders;
        bool partial;
    } cases[] = {
        {{{"A", "one\r\n"}, {"B", "last\r\n"}}, false},
        {{{"A", QByteArray(2 << 20, 'a') + "\r\n"}, {"B", "last\r\n"}}, true},
    };
    for (const auto& c : cases) {
        const QString file = path("damaged.zlv");
        QByteArray image = zelvo::core::EncodeNotebook(c.folders, "pw");
        WriteFileBytes(file, image);
        ASSERT_EQ(RunCli(kStdin + QStringList{"export", file}, "pw\n").status, 0);
        WriteFileBytes(file, image.insert(image.size() - 5, '\x01')); // a control byte in the last line
        const CliRun run = RunCli(kStdin + QStringList{"export", file}, "pw\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.contains("wrong password"), !c.partial) << run.err.toStdString();
        EXPECT_EQ(run.err.contains("the JSON written is incomplete"), c.partial) << run.err.toStdString();
        EXPECT_EQ(run.out.isEmpty(), !c.partial);
        EXPECT_TRUE(Json(run.out).isNull()) << "no complete JSON";
    }
}

// Standard output that takes nothing (a full disk) fails the command and says so, for a notebook that
// is read in blocks and for one that is not.
TEST_F(Cli, ExportToAFullDiskFails) {
    const QStringList toFullDisk = {QStringLiteral("sh"), QStringLiteral("-c"),
                                    QStringLiteral("exec \"$@\" >/dev/full"), QStringLiteral("sh")};
    for (const QByteArray& password : {QByteArray("pw"), QByteArray()}) {
        const QString file = path("full.zlv");
        WriteFileBytes(file, zelvo::core::EncodeNotebook({{"A", QByteArray(3 << 20, 'a') + "\r\n"}}, password));
        const CliRun run = RunCli(kStdin + QStringList{"export", file}, password + "\n",
                                  QProcessEnvironment::systemEnvironment(), toFullDisk);
        EXPECT_EQ(run.status, 1) << password.toStdString();
        EXPECT_TRUE(run.err.contains("cannot write to standard output")) << run.err.toStdString();
    }
}

// A notebook that its password deciphers for six lines, cut inside the seventh: list and export name
// the damaged line and fail, a wrong password is still one, and passwd saves the lines read only with
// --force.
TEST_F(Cli, DamagedNotebookIsNamedAsSuch) {
    const QString file = notebook("pw");
    QByteArray image = ReadFileBytes(file);
    qsizetype seventh = 0;
    for (int line = 1; line < 7; ++line)
        seventh = image.indexOf("\r\n", seventh) + 2;
    image.truncate(seventh + 3);
    WriteFileBytes(file, image);

    for (const char* command : {"list", "export"}) {
        const CliRun run = RunCli(kStdin + QStringList{command, file}, "pw\n");
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_TRUE(run.err.contains(file.toUtf8() + " is damaged at line 7")) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("wrong password")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty() || Json(run.out).isNull()) << command << ": " << run.out.toStdString();
        const CliRun wrong = RunCli(kStdin + QStringList{command, file}, "wrong\n");
        EXPECT_EQ(wrong.status, 1);
        EXPECT_TRUE(wrong.err.contains("wrong password")) << wrong.err.toStdString();
    }

    const CliRun refused = RunCli(kStdin + QStringList{"passwd", file}, "pw\nnew\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("not read to its end: it is damaged at line 7") && refused.err.contains("--force"))
        << refused.err.toStdString();
    EXPECT_EQ(ReadFileBytes(file), image);

    const CliRun forced = RunCli(kStdin + QStringList{"passwd", "--force", file}, "pw\nnew\n");
    EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
    const CliRun listed = RunCli(kStdin + QStringList{"list", file}, "new\n");
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, QByteArray("Ideas\na]b\n"));
}

TEST_F(Cli, WrongPasswordFailsAndWritesNothing) {
    const QString file = notebook("right");
    const QByteArray before = ReadFileBytes(file);
    // The second deciphers the first line to a header, and nothing more.
    for (const QByteArray wrong : {"wrong", "wrong27752", ""}) {
        for (const char* command : {"list", "export", "passwd"}) {
            const CliRun run = RunCli(kStdin + QStringList{command, file}, wrong + "\nnew\n");
            EXPECT_EQ(run.status, 1) << command << " " << wrong.toStdString();
            EXPECT_TRUE(run.out.isEmpty()) << command;
            EXPECT_TRUE(run.err.contains("wrong password")) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(file.toUtf8()));
            EXPECT_EQ(run.err.count('\n'), 1) << "one line";
        }
    }
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"in-1.json", "n.zlv"}));
}

TEST_F(Cli, ImportReplacesAnExistingFileOnlyWithForce) {
    const QString file = path("n.zlv");
    WriteFileBytes(file, "[Old]\r\n x\r\n\r\n");
    const CliRun refused = RunCli(kStdin + QStringList{"import", json(), file}, "\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("--force"));
    EXPECT_EQ(ReadFileBytes(file), QByteArray("[Old]\r\n x\r\n\r\n"));

    const CliRun forced = RunCli(kStdin + QStringList{"import", "--force", json(), file}, "\n");
    EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
    EXPECT_TRUE(ReadFileBytes(file).startsWith("[Ideas]\r\n first\r\n"));
}

TEST_F(Cli, PlainNotebookNeedsNoPassword) {
    const QString file = notebook("");
    EXPECT_TRUE(IsFolderHeader(FirstLine(ReadFileBytes(file))));
    // Neither a terminal nor standard input is asked; a given password is ignored.
    const CliRun bare = RunCli({"list", file});
    EXPECT_EQ(bare.status, 0) << bare.err.toStdString();
    EXPECT_TRUE(bare.out.startsWith("Ideas\n"));
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", file}, "anything\n").out, bare.out);
}

// A plain notebook saved by a text editor, with LF line ends alone or a byte-order mark, is read as plain
// by every command: by the whole-file reading and by export's reading as it goes.
TEST_F(Cli, AHandMadeTextFileIsPlain) {
    const QString file = path("text.zlv");
    for (const QByteArray& image :
         {QByteArray("[Ideas]\n first\n[Two]\n"), QByteArray("\xEF\xBB\xBF[Ideas]\r\n first\r\n[Two]\r\n")}) {
        WriteFileBytes(file, image);
        EXPECT_EQ(RunCli({"info", file}).out, QByteArray("format: legacy\npassword: no\n"));
        EXPECT_EQ(RunCli({"list", file}).out, QByteArray("Ideas\nTwo\n"));
        const CliRun exported = RunCli({"export", file});
        ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
        EXPECT_EQ(Json(exported.out),
                  Json(R"({"folders": [{"name": "Ideas", "text": "first\n"}, {"name": "Two", "text": ""}]})"));
    }
}

TEST_F(Cli, PasswdSetsChangesAndRemovesThePassword) {
    const QString file = notebook("");
    const QByteArray plainExport = RunCli({"export", file}).out;

    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", file}, "one\n").status, 0);
    EXPECT_TRUE(NeedsPassword(ReadFileBytes(file)));
    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", file}, "one\ntwo\n").status, 0);
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", file}, "one\n").status, 1);
    EXPECT_EQ(RunCli(kStdin + QStringList{"export", file}, "two\n").out, plainExport);
    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", file}, "two\n\n").status, 0);
    EXPECT_FALSE(NeedsPassword(ReadFileBytes(file)));
    EXPECT_EQ(RunCli({"export", file}).out, plainExport);
}

TEST_F(Cli, StrongFormatIsChosenKeptAndLeft) {
    namespace strong = zelvo::core::strong;
    const QString file = path("s.zlv");
    ASSERT_EQ(RunCli(kStdin + QStringList{"import", "--strong", json(), file}, "pw\n").status, 0);
    ASSERT_TRUE(strong::LooksStrong(ReadFileBytes(file)));
    const QByteArray exported = RunCli(kStdin + QStringList{"export", file}, "pw\n").out;
    EXPECT_EQ(Json(exported), Json(RunCli(kStdin + QStringList{"export", notebook("pw")}, "pw\n").out));
    EXPECT_TRUE(RunCli({"info", file}, {}).out.startsWith("format: strong\n"));

    // Without an option passwd keeps the format; a wrong password, a changed and a cut file fail alike.
    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", file}, "pw\nnew\n").status, 0);
    EXPECT_TRUE(strong::LooksStrong(ReadFileBytes(file)));
    const QByteArray good = ReadFileBytes(file);
    QByteArray changed = good;
    changed[changed.size() - 3] ^= 0x20;
    const struct {
        QByteArray bytes;
        QByteArray password;
    } failures[] = {{good, "pw"}, {changed, "new"}, {good.first(good.size() - 1), "new"}};
    for (const auto& f : failures) {
        WriteFileBytes(file, f.bytes);
        const CliRun run = RunCli(kStdin + QStringList{"list", file}, f.password + '\n');
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains("wrong password, or the file was changed or damaged")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    WriteFileBytes(file, good);

    // A strong conflict copy merges like any other.
    const QString copy = path("s.sync-conflict-20240102-030405-ABCDEFG.zlv");
    ASSERT_TRUE(QFile::copy(file, copy));
    EXPECT_EQ(RunCli(kStdin + QStringList{"merge", file, copy}, "new\n").status, 0);
    EXPECT_FALSE(QFileInfo::exists(copy));

    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", "--legacy", file}, "new\nnew\n").status, 0);
    EXPECT_FALSE(strong::LooksStrong(ReadFileBytes(file)));
    EXPECT_TRUE(NeedsPassword(ReadFileBytes(file)));
    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", "--strong", file}, "new\nnew\n").status, 0);
    EXPECT_TRUE(strong::LooksStrong(ReadFileBytes(file)));
    // No password: a plain legacy file; --strong without one is refused, and nothing is written.
    const QByteArray sealed = ReadFileBytes(file);
    const CliRun refused = RunCli(kStdin + QStringList{"passwd", "--strong", file}, "new\n\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("nothing is written")) << refused.err.toStdString();
    EXPECT_EQ(ReadFileBytes(file), sealed);
    const QString fresh = path("fresh.zlv");
    EXPECT_EQ(RunCli(kStdin + QStringList{"import", "--strong", json(), fresh}, "\n").status, 1);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", file}, "new\n\n").status, 0);
    EXPECT_FALSE(NeedsPassword(ReadFileBytes(file)));
    EXPECT_EQ(RunCli({"list", "--strong", file}).status, 2);
    EXPECT_EQ(RunCli({"passwd", "--strong", "--legacy", file}).status, 2);
}

TEST_F(Cli, BothProgramsTellTheirVersion) {
    const CliRun cli = RunCli({"--version"});
    EXPECT_EQ(cli.status, 0);
    EXPECT_EQ(cli.out, "zelvo-cli 1.5\n");
    // The window program answers without a display and starts no window.
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(ZELVO_APP_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    EXPECT_EQ(app.readAllStandardOutput(), "zelvo 1.5\n");
}

namespace {

namespace strong = zelvo::core::strong;

// A strong notebook of one folder sealed with `limits`, or, for limits that no key is derived with,
// a file that asks for them (the tag then fails too, but nothing may get that far).
QByteArray StrongFile(const strong::KdfLimits& limits, QByteArrayView password = "pw") {
    const QByteArray plain = zelvo::core::EncodeNotebook({{"Notes", "text\r\n"}}, {});
    if (strong::LimitsAcceptable(limits))
        return strong::Seal(plain, *strong::Key::Create(password, limits), 1);
    QByteArray file = strong::Seal(plain, *strong::Key::Create(password, {1, 8192}), 1);
    qToLittleEndian(limits.passes, file.data() + 16);
    qToLittleEndian(limits.memoryBytes, file.data() + 24);
    return file;
}

} // namespace

TEST_F(Cli, InfoTellsTheFormatWithoutAPassword) {
    WriteFileBytes(path("plain.zlv"), zelvo::core::EncodeNotebook({{"Notes", "text\r\n"}}, {}));
    WriteFileBytes(path("usual.zlv"), StrongFile({2, 64 << 20}));
    WriteFileBytes(path("weak.zlv"), StrongFile({1, 8704}));
    WriteFileBytes(path("costly.zlv"), StrongFile({64, std::uint64_t(2) << 30}));
    const struct {
        QString file;
        QByteArray out;
        const char* warning;
    } cases[] = {
        {notebook("pw"), "format: legacy: keeps casual readers out; not strong encryption\npassword: yes\n", ""},
        {path("plain.zlv"), "format: legacy\npassword: no\n", ""},
        {path("usual.zlv"),
         "format: strong\npassword: yes\nkey derivation: Argon2id, memory 64 MiB, passes 2\nsave counter: 1\n", ""},
        {path("weak.zlv"),
         "format: strong\npassword: yes\nkey derivation: Argon2id, memory 8704 bytes, passes 1\nsave counter: 1\n",
         "the notebook's key is weak: it was derived with 1 pass over 8704 bytes (new notebooks get 3 passes over "
         "256 MiB), so a guess at its password costs little; zelvo-cli passwd --strong"},
        {path("costly.zlv"),
         "format: strong\npassword: yes\nkey derivation: Argon2id, memory 2 GiB, passes 64\nsave counter: 1\n",
         "the file asks for more memory than Zelvo allows: its key is to be derived with 64 passes over 2 GiB, and "
         "Zelvo derives keys with at most 16 passes over 1 GiB"},
    };
    for (const auto& c : cases) {
        // Standard input stays closed: nothing is asked.
        const CliRun run = RunCli({"info", c.file}, {});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.contains(c.warning)) << run.err.toStdString();
        EXPECT_EQ(run.err.isEmpty(), *c.warning == 0) << run.err.toStdString();
    }
    QByteArray bytes = ReadFileBytes(path("usual.zlv"));
    bytes[13] = 9; // a version that does not exist
    WriteFileBytes(path("usual.zlv"), bytes);
    const CliRun damaged = RunCli({"info", path("usual.zlv")}, {});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(damaged.err.contains("header is damaged")) << damaged.err.toStdString();
}

// The header's limits are not secret and anyone who can write the file can change them: a file that asks
// for more than Zelvo allows is refused before any key is derived (at 64 passes over 2 GiB that would take
// minutes), and a weak key is named wherever the notebook is read; passwd --strong rewrites it with the
// default limits even with the same password.
TEST_F(Cli, StrongKeyLimitsHaveACeilingAndAFloor) {
    const QString costly = path("costly.zlv");
    WriteFileBytes(costly, StrongFile({64, std::uint64_t(2) << 30}));
    const QString copy = path("costly.sync-conflict-20240102-030405-ABCDEFG.zlv");
    WriteFileBytes(copy, ReadFileBytes(costly));
    const QString mine = notebook("pw");
    for (const QStringList& command : {QStringList{"list", costly}, QStringList{"export", costly},
                                       QStringList{"passwd", costly}, QStringList{"merge", mine, copy}}) {
        QElapsedTimer timer;
        timer.start();
        const CliRun run = RunCli(kStdin + command, "pw\npw\npw\n");
        EXPECT_LT(timer.elapsed(), 10000) << command.join(' ').toStdString();
        EXPECT_EQ(run.status, 1) << command.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains(": the file asks for more memory than Zelvo allows")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    EXPECT_TRUE(QFileInfo::exists(copy));

    const QString weak = path("weak.zlv");
    WriteFileBytes(weak, StrongFile({1, 8192}));
    for (const char* command : {"list", "export"}) {
        const CliRun run = RunCli(kStdin + QStringList{command, weak}, "pw\n");
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("Notes"));
        EXPECT_TRUE(run.err.contains("the notebook's key is weak: it was derived with 1 pass over 8 KiB"))
            << run.err.toStdString();
    }
    // Without --strong passwd keeps what the file has; with it the default limits, whatever the password.
    ASSERT_EQ(RunCli(kStdin + QStringList{"passwd", weak}, "pw\npw\n").status, 0);
    EXPECT_EQ(strong::ParseHeader(ReadFileBytes(weak))->limits, (strong::KdfLimits{1, 8192}));
    const CliRun rewritten = RunCli(kStdin + QStringList{"passwd", "--strong", weak}, "pw\npw\n");
    ASSERT_EQ(rewritten.status, 0) << rewritten.err.toStdString();
    const std::optional<strong::Header> header = strong::ParseHeader(ReadFileBytes(weak));
    EXPECT_EQ(header->limits, strong::DefaultLimits());
    EXPECT_EQ(header->saveCounter, 3u);
    const CliRun listed = RunCli(kStdin + QStringList{"list", weak}, "pw\n");
    EXPECT_EQ(listed.out, "Notes\n");
    EXPECT_TRUE(listed.err.isEmpty()) << listed.err.toStdString();
}

// The legacy cipher is named for what it is where a user chooses it.
TEST_F(Cli, ChoosingTheLegacyFormatSaysWhatItIs) {
    const QString file = path("n.zlv");
    const CliRun imported = RunCli(kStdin + QStringList{"import", json(), file}, "pw\n");
    ASSERT_EQ(imported.status, 0);
    const QByteArray line = "was written in the legacy format: it keeps casual readers out, but it is not strong "
                            "encryption (--strong writes the strong format)\n";
    EXPECT_TRUE(imported.err.endsWith(line)) << imported.err.toStdString();
    EXPECT_EQ(imported.err.count('\n'), 1);
    EXPECT_TRUE(RunCli(kStdin + QStringList{"import", "--strong", "--force", json(), file}, "pw\n").err.isEmpty());
    const CliRun back = RunCli(kStdin + QStringList{"passwd", "--legacy", file}, "pw\npw\n");
    ASSERT_EQ(back.status, 0);
    EXPECT_TRUE(back.err.endsWith(line)) << back.err.toStdString();
    // Keeping the format, or no password at all, is no choice of the cipher.
    EXPECT_TRUE(RunCli(kStdin + QStringList{"passwd", file}, "pw\nother\n").err.isEmpty());
    EXPECT_TRUE(RunCli(kStdin + QStringList{"import", "--force", json(), file}, "\n").err.isEmpty());
}

TEST_F(Cli, FailuresAndUsageErrors) {
    struct Case {
        QStringList arguments;
        QByteArray input;
        int status;
        const char* message;
    };
    const QString missing = path("missing.zlv");
    const QString created = path("created.zlv");
    const std::vector<Case> cases = {
        {{"export", missing}, "", 1, "no such notebook"},
        {{"list", m_dir.path()}, "", 1, "cannot open"},
        {{"import", json("{\"folders\": [}"), created}, "\n", 1, "bad JSON"},
        {{"import", json("[1, 2]"), created}, "\n", 1, "\"folders\""},
        {{"import", json("{\"folders\": [{\"text\": \"x\"}]}"), created}, "\n", 1, "folder 1"},
        {{"import", path("none.json"), created}, "\n", 1, "cannot open"},
        {{"import", json(), created}, QByteArray(33, 'p') + '\n', 1, "at most 32 bytes"},
        {{"import", "--strong", json(), created}, QByteArray(1025, 'p') + '\n', 1, "longer than 1024 bytes"},
        {{"import", json(), created}, "", 1, "no new password"},
        {{"import", json(), created}, QByteArray("pass\0word\n", 10), 1, "NUL byte"},
        {{"import", json(), created}, QByteArray("p\0", 2) + QByteArray(40, 'p') + '\n', 1, "NUL byte"},
        {{}, "", 2, "no command"},
        {{"frobnicate", created}, "", 2, "unknown command"},
        {{"list"}, "", 2, "list takes 1 argument"},
        {{"import", created}, "", 2, "import takes 2 arguments"},
        {{"list", "--force", created}, "", 2, "--force"},
        {{"--password=x", "list", created}, "", 2, "never taken from the command line"},
    };
    for (const Case& c : cases) {
        const CliRun run = RunCli(kStdin + c.arguments, c.input);
        EXPECT_EQ(run.status, c.status) << c.arguments.join(' ').toStdString() << ": " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(created)) << c.arguments.join(' ').toStdString();
    }
    // 32 bytes are the longest password of the legacy format, 1024 of the strong one.
    EXPECT_EQ(RunCli(kStdin + QStringList{"import", json(), created}, QByteArray(32, 'p') + '\n').status, 0);
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", created}, QByteArray(32, 'p') + "\r\n").status, 0) << "CR LF input";
    // One byte more is refused, though the key stream would take the first 32 alone.
    for (const char* command : {"list", "export"}) {
        const CliRun longer = RunCli(kStdin + QStringList{command, created}, QByteArray(33, 'p') + '\n');
        EXPECT_EQ(longer.status, 1) << command;
        EXPECT_TRUE(longer.out.isEmpty()) << command;
        EXPECT_TRUE(longer.err.contains("legacy format: The legacy format takes passwords of at most 32 bytes"))
            << longer.err.toStdString();
    }
    const QByteArray passphrase = QByteArray(1024, 'w');
    const QString strong = path("long.zlv");
    ASSERT_EQ(RunCli(kStdin + QStringList{"import", "--strong", json(), strong}, passphrase + '\n').status, 0);
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", strong}, passphrase + '\n').out.left(6), "Ideas\n");
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", strong}, passphrase.left(1023) + '\n').status, 1);
    // Going back to the legacy format with it is refused, and the file stays as it was.
    const QByteArray before = ReadFileBytes(strong);
    const CliRun toLegacy =
        RunCli(kStdin + QStringList{"passwd", "--legacy", strong}, passphrase + '\n' + passphrase + '\n');
    EXPECT_EQ(toLegacy.status, 1);
    EXPECT_TRUE(toLegacy.err.contains("at most 32 bytes")) << toLegacy.err.toStdString();
    EXPECT_EQ(ReadFileBytes(strong), before);
}

// A byte 26 with more bytes after it ends the reading early: the commands that read say so, and
// passwd saves over that file only with --force.
TEST_F(Cli, NotebookCutShortByByte26) {
    const QString file = path("cut.zlv");
    const QByteArray cut("[A]\r\n a\r\n\x1a[B]\r\n b\r\n\r\n");
    WriteFileBytes(file, cut);
    const CliRun listed = RunCli({"list", file});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out, QByteArray("A\n"));
    EXPECT_TRUE(listed.err.contains("warning") && listed.err.contains("offset 9")) << listed.err.toStdString();

    const CliRun refused = RunCli(kStdin + QStringList{"passwd", file}, "new\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("not read to its end") && refused.err.contains("offset 9") &&
                refused.err.contains("--force"))
        << refused.err.toStdString();
    EXPECT_EQ(ReadFileBytes(file), cut);

    const CliRun forced = RunCli(kStdin + QStringList{"passwd", "--force", file}, "new\n");
    EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", file}, "new\n").out, QByteArray("A\n"));
}

// An empty first line ends the notebook; folders after it are not lost to a save without --force.
TEST_F(Cli, NotebookAfterAnEmptyFirstLine) {
    const QString file = path("blank.zlv");
    const QByteArray image("\r\n[A]\r\n a\r\n\r\n");
    WriteFileBytes(file, image);
    const CliRun listed = RunCli({"list", file});
    EXPECT_EQ(listed.status, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.err.contains("first line is empty")) << listed.err.toStdString();
    const CliRun refused = RunCli(kStdin + QStringList{"passwd", file}, "new\n");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("not read to its end") && refused.err.contains("--force"))
        << refused.err.toStdString();
    EXPECT_EQ(ReadFileBytes(file), image);
}

TEST_F(Cli, WithoutTerminalOrStdinAPasswordIsNotGuessed) {
    const QString file = notebook("pw");
    const CliRun run = RunCli({"list", file});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("--password-stdin")) << run.err.toStdString();
}

// The prompt on a terminal (a pseudo-terminal made by script(1)): the password is not echoed, and a
// new password must be typed twice alike.
TEST_F(Cli, TerminalPromptDoesNotEchoThePassword) {
    const QString file = notebook("secret");
    const auto onTerminal = [&](const QString& command, const QList<QByteArray>& answers) {
        QProcess process;
        process.start("script", {"-qec", QStringLiteral(ZELVO_CLI_PATH " ") + command, "/dev/null"});
        EXPECT_TRUE(process.waitForStarted(10000));
        QByteArray output;
        for (const QByteArray& answer : answers) {
            // Answer only once the prompt is there: the prompt discards what was typed before it.
            const int prompts = output.count("assword");
            while (output.count("assword") == prompts && process.waitForReadyRead(10000))
                output += process.readAllStandardOutput();
            process.write(answer + '\n');
        }
        if (!process.waitForFinished(10000))
            process.kill();
        output += process.readAllStandardOutput();
        return std::pair{process.exitCode(), output};
    };
    const auto [listed, listOutput] = onTerminal("list " + file, {"secret"});
    EXPECT_EQ(listed, 0) << listOutput.toStdString();
    EXPECT_TRUE(listOutput.contains("Password for"));
    EXPECT_TRUE(listOutput.contains("Ideas"));
    EXPECT_FALSE(listOutput.contains("secret"));

    const QByteArray before = ReadFileBytes(file);
    const auto [changed, changeOutput] = onTerminal("passwd " + file, {"secret", "one", "two"});
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(changeOutput.contains("differ")) << changeOutput.toStdString();
    EXPECT_EQ(ReadFileBytes(file), before);
}

TEST_F(Cli, MergeTakesInConflictCopiesAndRemovesThemOnlyAfterTheSave) {
    const auto write = [&](const char* name, const QByteArray& folders, const QByteArray& password) {
        const QString file = path(name);
        const CliRun run = RunCli(kStdin + QStringList{"import", "--force", json(folders), file}, password + '\n');
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return file;
    };
    const QString mine =
        write("Zelvo.zlv", R"({"folders": [{"name": "a", "text": "1\n"}, {"name": "b", "text": "x\n"}]})", "pw");
    // One copy with the notebook's password, one with another password, one without any.
    const QString same = write("Zelvo.sync-conflict-20261221-101010-ABCDEF7.zlv",
                               R"({"folders": [{"name": "a", "text": "2\n"}, {"name": "c", "text": "3\n"}]})", "pw");
    const QString other = write("Zelvo (conflicted copy 2026-12-22 101010).zlv",
                                R"({"folders": [{"name": "d", "text": "4\n"}]})", "other");
    const QString plain =
        write("Zelvo (Ann's conflicted copy 2026-12-22).zlv", R"({"folders": [{"name": "b", "text": "x\n"}]})", "");

    // A wrong password for a copy: nothing written, nothing removed.
    const QByteArray before = ReadFileBytes(mine);
    CliRun run = RunCli(kStdin + QStringList{"merge", mine, same, other, plain}, "pw\nwrong\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFileBytes(mine), before);
    for (const QString& copy : {same, other, plain})
        EXPECT_TRUE(QFile::exists(copy));

    run = RunCli(kStdin + QStringList{"merge", mine, same, other, plain}, "pw\nother\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("kept both texts of \"a\"")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("came \"d\"")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("the notebook takes this copy's password")) << run.out.toStdString();
    for (const QString& copy : {same, other, plain})
        EXPECT_FALSE(QFile::exists(copy));
    // The password typed for a copy was chosen on the other machine: the merged notebook keeps it.
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", mine}, "pw\n").status, 1);
    const CliRun listed = RunCli(kStdin + QStringList{"list", mine}, "other\n");
    EXPECT_EQ(listed.out, QByteArray("a\nb\na (conflict copy 2026-12-21)\nc\nd\n"));
}

TEST_F(Cli, ACopyNamedTwiceIsMergedAndRemovedOnce) {
    const QString mine = notebook("");
    const QByteArray listed = RunCli(kStdin + QStringList{"list", mine}, "\n").out;
    const QString copy = path("Zelvo.sync-conflict-20261221-101010-ABCDEF7.zlv");
    WriteFileBytes(copy, "[c]\r\n 3\r\n\r\n");
    const QString otherSpelling = QFileInfo(copy).absolutePath() + "/./" + QFileInfo(copy).fileName();
    const CliRun run = RunCli(kStdin + QStringList{"merge", mine, copy, otherSpelling, copy}, "\n");
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray("Zelvo.sync-conflict-20261221-101010-ABCDEF7.zlv: came \"c\"; no common earlier "
                                  "version kept, merged two-way\n"));
    EXPECT_FALSE(QFile::exists(copy));
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", mine}, "\n").out, listed + "c\n");
}

TEST_F(Cli, MergeOfAnUnreadableCopyChangesNothing) {
    const QString mine = notebook("");
    const QByteArray before = ReadFileBytes(mine);
    const QString missing = path("Zelvo.sync-conflict-20261221-101010-ABCDEF7.zlv");
    const CliRun run = RunCli(kStdin + QStringList{"merge", mine, missing}, "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_EQ(ReadFileBytes(mine), before);
    EXPECT_EQ(RunCli(QStringList{"merge", mine}).status, 2);
}

TEST_F(Cli, ANotebookWithOtherNamesIsWrittenOnlyWithForce) {
    const QString file = notebook("pw");
    const QString backup = path("backup.zlv");
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(backup).constData()), 0);
    const QByteArray before = ReadFileBytes(file);
    const QString copy = path("n.sync-conflict-20261221-101010-ABCDEF7.zlv");
    ASSERT_EQ(
        RunCli(kStdin + QStringList{"import", json(R"({"folders": [{"name": "New", "text": ""}]})"), copy}, "pw\n")
            .status,
        0);
    for (const QStringList& command : {QStringList{"passwd", file}, QStringList{"merge", file, copy}}) {
        // Neither a terminal nor --password-stdin: refused before any password is asked.
        const CliRun run = RunCli(command);
        const QString err = QString::fromLocal8Bit(run.err);
        EXPECT_EQ(run.status, 1) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("2 hard links")) && err.contains(QStringLiteral("--force")))
            << err.toStdString();
        EXPECT_EQ(ReadFileBytes(file), before);
    }
    ASSERT_TRUE(QFileInfo::exists(copy));
    const CliRun forced = RunCli(kStdin + QStringList{"merge", "--force", file, copy}, "pw\n");
    ASSERT_EQ(forced.status, 0) << forced.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(RunCli(kStdin + QStringList{"list", file}, "pw\n").out, QByteArray("Ideas\na]b\nEmpty\nKäse 😀\nNew\n"));
    EXPECT_EQ(ReadFileBytes(backup), before) << "the other name keeps the old notebook";
}

TEST_F(Cli, WritesOfANotebookHeldElsewhereNeedForce) {
    const QString file = notebook("");
    const QString fresh = path("fresh.zlv");
    const QByteArray before = ReadFileBytes(file);
    const zelvo::core::FileLock window = zelvo::core::LockNotebook(file, QStringLiteral("zelvo"));
    const zelvo::core::FileLock other = zelvo::core::LockNotebook(fresh, QStringLiteral("zelvo"));
    ASSERT_TRUE(window.held() && other.held());
    const QString holder = QStringLiteral("zelvo (process %1)").arg(::getpid());
    struct Case {
        QStringList arguments;
        QString notebook;
    };
    for (const Case& refused :
         {Case{{"passwd", file}, file}, Case{{"import", json(), fresh}, fresh},
          Case{{"merge", file, notebook("", "Zelvo.sync-conflict-20261221-101010-ABCDEF7.zlv")}, file}}) {
        const CliRun run = RunCli(kStdin + refused.arguments, "\n\n");
        const QString err = QString::fromLocal8Bit(run.err);
        EXPECT_EQ(run.status, 1) << err.toStdString();
        EXPECT_EQ(err, QStringLiteral("zelvo-cli: %1 is open in %2; close it there first, or use --force to write "
                                      "it anyway\n")
                           .arg(refused.notebook, holder));
    }
    EXPECT_EQ(ReadFileBytes(file), before);
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // --force writes it all the same, and leaves the holder's lock alone.
    ASSERT_EQ(RunCli(kStdin + QStringList{"--force", "passwd", file}, "new\n").status, 0);
    EXPECT_TRUE(NeedsPassword(ReadFileBytes(file)));
    ASSERT_EQ(RunCli(kStdin + QStringList{"import", "--force", json(), fresh}, "\n").status, 0);
    EXPECT_TRUE(window.held());
    EXPECT_EQ(zelvo::core::LockNotebook(file, QStringLiteral("zelvo")).state(), zelvo::core::FileLock::State::Busy);
}

TEST_F(Cli, AWriteHoldsTheLockAndLetsItGo) {
    const QString file = notebook("");
    // passwd waits for the new password (the notebook has none to ask) with the notebook read: it holds the lock.
    QProcess cli;
    cli.start(QStringLiteral(ZELVO_CLI_PATH), {"--password-stdin", "passwd", file});
    ASSERT_TRUE(cli.waitForStarted());
    zelvo::core::FileLock probe;
    for (int i = 0; i < 200 && probe.state() != zelvo::core::FileLock::State::Busy; ++i) {
        probe = zelvo::core::LockNotebook(file, QStringLiteral("test"));
        probe.release();
        QThread::msleep(10);
    }
    EXPECT_EQ(probe.owner(), QStringLiteral("zelvo-cli (process %1)").arg(cli.processId()));
    cli.write("new\n");
    cli.closeWriteChannel();
    ASSERT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_TRUE(zelvo::core::LockNotebook(file, QStringLiteral("test")).held());
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".lock")), QStringList{})
        << "the lock file goes with the write";
}

TEST_F(Cli, APasswordKeepsTheProcessOutOfCoreDumps) {
    const QString file = notebook("pw");
    QProcess cli;
    cli.start(QStringLiteral(ZELVO_CLI_PATH), {"--password-stdin", "passwd", file});
    ASSERT_TRUE(cli.waitForStarted());
    cli.write("pw\n"); // then it waits for the new one, holding the current
    cli.waitForBytesWritten();
    const QString limits = QStringLiteral("/proc/%1/limits").arg(cli.processId());
    QByteArray coreLimit;
    // (A sanitizer's run starts with a soft limit of 0: the hard limit tells.)
    for (int i = 0; i < 200 && coreLimit != "Max core file size 0 0 bytes "; ++i) {
        QThread::msleep(10);
        QFile f(limits);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("Max core file size"))
                    coreLimit = line.simplified() + ' ';
    }
    EXPECT_EQ(coreLimit, QByteArray("Max core file size 0 0 bytes "));
    cli.kill();
    cli.waitForFinished();
}

// Every write keeps what it writes and the file it replaces; `versions` lists them newest first, and `restore` writes
// one back byte for byte, over an existing file only with --force (which keeps that file as a version too).
TEST_F(Cli, VersionsAreKeptListedAndRestored) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
    const auto run = [&](const QStringList& arguments, const QByteArray& input = {}) {
        return RunCli(kStdin + arguments, input, env);
    };
    const QString file = path("n.zlv");
    ASSERT_EQ(run({"import", json(), file}, "pw\n").status, 0);
    const QByteArray imported = ReadFileBytes(file);
    ASSERT_EQ(run({"passwd", file}, "pw\n\n").status, 0); // the password removed: a plain notebook
    const QByteArray plain = ReadFileBytes(file);
    QThread::msleep(2); // versions are told apart by the millisecond they were kept
    ASSERT_EQ(run({"passwd", "--strong", file}, "new\n").status, 0);

    const CliRun listed = run({"versions", file});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QList<QByteArray> lines = listed.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << listed.out.toStdString();
    EXPECT_TRUE(lines[0].trimmed().startsWith("1 ") && lines[0].endsWith(" strong")) << "the file as written";
    EXPECT_TRUE(lines[1].trimmed().startsWith("2 ") && lines[1].endsWith(" plain")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].trimmed().startsWith("3 ") && lines[2].endsWith(" legacy")) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QByteArray::number(imported.size()) + " bytes")) << lines[2].toStdString();

    const QString out = path("restored.zlv");
    ASSERT_EQ(run({"restore", file, "3", out}).status, 0);
    EXPECT_EQ(ReadFileBytes(out), imported);
    EXPECT_EQ(run({"versions", out}).out.count('\n'), 1) << "what restore wrote is a version of its notebook";
    const CliRun refused = run({"restore", file, "2", out});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("--force")) << refused.err.toStdString();
    EXPECT_EQ(ReadFileBytes(out), imported);
    ASSERT_EQ(run({"restore", "--force", file, "2", file}).status, 0) << "over the notebook itself";
    EXPECT_EQ(ReadFileBytes(file), plain);
    EXPECT_EQ(run({"versions", file}).out.count('\n'), 3) << "the strong file it replaced is one of them";
    for (const char* number : {"0", "9", "x"}) {
        const CliRun wrong = run({"restore", file, number, path("other.zlv")});
        EXPECT_EQ(wrong.status, 1) << number;
        EXPECT_TRUE(wrong.err.contains("versions 1 to 3")) << wrong.err.toStdString();
    }
}

// Another machine, or anyone who can write the file without its password, puts a weaker notebook in its
// place: passwd and merge refuse it in one line, change nothing, and write it only with --force.
TEST_F(Cli, AWeakerFileThanTheOneLastWrittenIsWrittenOnlyWithForce) {
    namespace core = zelvo::core;
    const QByteArray folders = R"({"folders": [{"name": "Bank", "text": "1234\n"}]})";
    const QByteArray plain = "[Bank]\r\n (planted)\r\n\r\n";
    // A valid strong file at the lowest cost a reader accepts, with the notebook's password.
    const auto cheap = [](const QString&) {
        const std::optional<core::strong::Key> key = core::strong::Key::Create("pw", {1, 8192});
        return key ? core::strong::Seal(core::EncodeNotebook({{"Bank", " cheap\r\n"}}, {}), *key, 5) : QByteArray();
    };
    // An older genuine copy put back after a save.
    const auto older = [](const QString& file) {
        const QByteArray before = ReadFileBytes(file);
        EXPECT_EQ(RunCli(kStdin + QStringList{"passwd", file}, "pw\npw\n").status, 0);
        return before;
    };
    // The legacy format with the notebook's password, as another machine's zelvo-cli writes it.
    const auto legacy = [&](const QString&) {
        QProcessEnvironment elsewhere = QProcessEnvironment::systemEnvironment();
        elsewhere.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("elsewhere")));
        const QString file = path("legacy.zlv");
        EXPECT_EQ(RunCli(kStdin + QStringList{"import", json(folders), file}, "pw\n", elsewhere).status, 0);
        return ReadFileBytes(file);
    };
    const struct {
        const char* name;
        bool strong;
        std::function<QByteArray(const QString& notebook)> planted;
        const char* why;
    } rows[] = {
        {"plain for strong", true, [&](const QString&) { return plain; }, "no password now"},
        {"plain for legacy with a password", false, [&](const QString&) { return plain; }, "no password now"},
        {"legacy for strong", true, legacy, "legacy format now"},
        {"lower cost limits", true, cheap, "1 pass over 8 KiB, where it took 3 passes over 256 MiB"},
        {"rolled back", true, older, "saved 1 times, where this computer last saw it saved 2 times"},
    };
    int notebooks = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString file = m_dir.filePath(QStringLiteral("w%1.zlv").arg(++notebooks));
        QStringList import{"import", "--force"};
        if (row.strong)
            import << "--strong";
        ASSERT_EQ(RunCli(kStdin + import + QStringList{json(folders), file}, "pw\n").status, 0);
        const QByteArray planted = row.planted(file);
        WriteFileBytes(file, planted);
        const QString copy =
            m_dir.filePath(QStringLiteral("w%1.sync-conflict-20260101-000000-ABCDEF7.zlv").arg(notebooks));
        WriteFileBytes(copy, plain);
        for (const QStringList& command : {QStringList{"passwd", file}, QStringList{"merge", file, copy}}) {
            const CliRun run = RunCli(kStdin + command, "pw\npw\n");
            EXPECT_EQ(run.status, 1) << command.front().toStdString();
            EXPECT_TRUE(run.err.contains("protects its notes less than when it was last read or written here"))
                << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(row.why)) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains("--force")) << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_EQ(ReadFileBytes(file), planted);
            EXPECT_TRUE(QFile::exists(copy));
        }
        // The user's word: written, and from then on what the notebook is.
        const CliRun forced = RunCli(kStdin + QStringList{"passwd", "--force", file}, "pw\npw\n");
        EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
        EXPECT_EQ(RunCli(kStdin + QStringList{"merge", file, copy}, "pw\n").status, 0);
    }
}

// list and export hold a fixed amount whatever the notebook's size, not its texts: over a notebook of
// one 48 MiB folder (ASCII but its last line) they peak within a quarter of the file of what they peak
// at over a small one.
TEST_F(Cli, ListAndExportDoNotHoldTheNotebook) {
    const QString small = path("small.zlv");
    WriteFileBytes(small, zelvo::core::EncodeNotebook({{"A", "one\r\n"}}, "pw"));
    const QString big = path("big.zlv");
    const QByteArray line = "the notes river window market green seven later paper stone\r\n";
    const QByteArray text = line.repeated((48 << 20) / line.size()) + "gr\xc3\xbcn\r\n";
    WriteFileBytes(big, zelvo::core::EncodeNotebook({{"Big", text}, {"Caf\xc3\xa9", "x\r\n"}}, "pw"));
    const long fileKib = long(QFileInfo(big).size() >> 10);
    for (const char* command : {"list", "export"}) {
        const long base = PeakKib(kStdin + QStringList{command, small}, "pw\n");
        const long peak = PeakKib(kStdin + QStringList{command, big}, "pw\n");
        ASSERT_GT(base, 0) << command;
        ASSERT_GT(peak, 0) << command;
        EXPECT_LT(peak - base, fileKib / 4) << command << ": " << peak << " KiB against " << base << " KiB";
    }
}
