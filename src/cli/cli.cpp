// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/cli.h"

#include "cli/json_export.h"
#include "cli/name_list.h"
#include "cli/password_source.h"
#include "core/conflict_copies.h"
#include "core/file_lock.h"
#include "core/key_stream.h"
#include "core/notebook.h"
#include "core/notebook_stream.h"
#include "core/private_data.h"
#include "core/profile_file.h"
#include "core/secure_memory.h"
#include "core/settings.h"
#include "core/strong_format.h"
#include "core/text_encoding.h"
#include "core/version.h"
#include "core/version_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <unistd.h>
#include <utility>

namespace zelvo::cli {

namespace {

using core::Folders;

constexpr const char* kUsage =
    "Usage: zelvo-cli [--password-stdin] COMMAND ARGUMENTS\n"
    "       zelvo-cli --help | --version\n"
    "\n"
    "  list NOTEBOOK                  folder names in file order, one per line\n"
    "  export NOTEBOOK                the notebook as JSON on standard output\n"
    "  info NOTEBOOK                  the file's format (legacy or strong), without a password\n"
    "  import [--force] [--strong] JSON NOTEBOOK\n"
    "                                 write NOTEBOOK from a JSON file; an existing\n"
    "                                 NOTEBOOK is replaced only with --force\n"
    "  passwd [--force] [--strong|--legacy] NOTEBOOK\n"
    "                                 set, change or remove the password; --strong\n"
    "                                 writes the strong format (Argon2id and\n"
    "                                 XChaCha20-Poly1305; older versions of Zelvo cannot\n"
    "                                 read it), --legacy the legacy one; without either\n"
    "                                 the format stays\n"
    "  merge [--force] NOTEBOOK COPY...\n"
    "                                 merge conflict copies that a sync tool left into\n"
    "                                 NOTEBOOK, then remove them\n"
    "  versions NOTEBOOK              the earlier versions of NOTEBOOK that this machine\n"
    "                                 kept, newest first: number, date and time, size,\n"
    "                                 format\n"
    "  restore [--force] NOTEBOOK N OUT\n"
    "                                 write version N of NOTEBOOK to the notebook file\n"
    "                                 OUT (it opens with the password NOTEBOOK had then);\n"
    "                                 an existing OUT is replaced only with --force\n"
    "\n"
    "passwd and merge save over a NOTEBOOK that has several hard links (its other names\n"
    "keep the old notebook) or that was not read to its end (an end-of-file mark, byte 26,\n"
    "with more bytes after it, an empty first line with text after it, or a damaged line\n"
    "in an enciphered file), and remove such a COPY, only with --force. import, passwd,\n"
    "merge and restore write a NOTEBOOK that Zelvo has open only with --force, and passwd\n"
    "and merge one that protects its notes less than when last read or written on this\n"
    "computer (no password now, the legacy format for the strong one, a cheaper key, an\n"
    "older save). list and export fail on a damaged NOTEBOOK, naming the line. Every\n"
    "write keeps the file it replaces as a version (\"Versions size MiB\" in Zelvo.ini,\n"
    "0 keeps none).\n"
    "\n"
    "JSON: {\"folders\": [{\"name\": \"...\", \"text\": \"...\"}, ...]}, UTF-8, \"\\n\" line ends.\n"
    "Passwords are asked on the terminal without echo, or with --password-stdin read from\n"
    "standard input, one a line (import: the new password; passwd: the current one, then the\n"
    "new one; merge: the notebook's, then one for each copy that it does not open); an empty\n"
    "line is no password. A notebook without a password needs none, and no line is read for it.\n"
    "\n"
    "Exit status: 0 done; 1 failed (one line on standard error, nothing written); 2 wrong\n"
    "usage. More in zelvo-cli(1).\n";

// A failure that ends the command with a one-line message.
struct Failure {
    int status;
    QString message;
};

[[noreturn]] void Fail(const QString& message) { throw Failure{kExitFailure, message}; }
[[noreturn]] void UsageError(const QString& message) { throw Failure{kExitUsage, message}; }

// Straight to the descriptor, unbuffered: everything on standard output goes through here, and the JSON
// of an export is handed over in large pieces already.
void WriteStdout(QByteArrayView bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(QStringLiteral("cannot write to standard output"));
        done += n;
    }
}

QByteArray CheckedPassword(std::optional<QByteArray> password, const QString& what) {
    if (!password)
        Fail(QStringLiteral("no %1 given").arg(what));
    if (password->contains('\0'))
        Fail(QStringLiteral("the %1 holds a NUL byte, which a password cannot contain").arg(what));
    if (!password->isEmpty() && !core::KeepMemoryPrivate())
        std::fputs("zelvo-cli: warning: cannot keep the password out of core dumps\n", stderr);
    if (password->size() > core::strong::kMaxPasswordBytes) {
        core::SecureWipe(*password);
        Fail(QStringLiteral("the %1 is longer than %2 bytes").arg(what).arg(core::strong::kMaxPasswordBytes));
    }
    return std::exchange(*password, QByteArray());
}

// A password that is wiped when it goes.
class Secret {
public:
    explicit Secret(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    ~Secret() { core::SecureWipe(m_bytes); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    const QByteArray& bytes() const { return m_bytes; }
    void reset(QByteArray bytes) {
        core::SecureWipe(m_bytes);
        m_bytes = std::move(bytes);
    }

private:
    QByteArray m_bytes;
};

// The notebook's lock, held by the session that writes it from before the read to the write, so that no
// window (and no other zelvo-cli) writes it unawares. --force writes a notebook that another program
// holds; a lock that cannot be had at all (a folder without write access) lets the write go on to its
// own error.
void HoldLock(core::Notebook& notebook, const QString& path, bool force) {
    const QString program = QStringLiteral("zelvo-cli");
    const core::FileLock& lock = notebook.holdLock(path, program);
    if (lock.state() == core::FileLock::State::Busy && lock.ownerProgram() == program)
        notebook.holdLock(path, program, 2000); // another zelvo-cli's write takes a moment
    if (lock.state() == core::FileLock::State::Busy && !force)
        Fail(QStringLiteral("%1 is open in %2; close it there first, or use --force to write it anyway")
                 .arg(path, lock.owner()));
}

// A file that was not read whole fails the command.
void RequireReadWhole(const QString& path, core::ReadStatus status, const QString& reason) {
    switch (status) {
    case core::ReadStatus::Ok:
        break;
    case core::ReadStatus::Missing:
        Fail(QStringLiteral("%1: no such notebook").arg(path));
    case core::ReadStatus::CannotOpen:
        Fail(QStringLiteral("cannot open %1: %2").arg(path, reason));
    case core::ReadStatus::Incomplete:
        Fail(QStringLiteral("cannot read %1 to its end: %2").arg(path, reason));
    }
}

// Reads a notebook or a conflict copy into `notebook` (a session that may hold its lock already): read
// whole, or the command fails.
void ReadWhole(core::Notebook& notebook, const QString& path) {
    notebook.open(path);
    RequireReadWhole(path, notebook.readStatus(), notebook.readReason());
}

core::Notebook OpenWhole(const QString& path) {
    core::Notebook notebook;
    ReadWhole(notebook, path);
    return notebook;
}

QByteArray AskPassword(const QString& path, PasswordSource& passwords) {
    const std::optional<QByteArray> given =
        passwords.fromStdin() ? passwords.nextStdinLine()
                              : PasswordSource::askTerminal(QStringLiteral("Password for %1: ").arg(path));
    if (!given && !passwords.fromStdin())
        Fail(QStringLiteral("no terminal to ask for the password of %1 (use --password-stdin)").arg(path));
    return CheckedPassword(given, QStringLiteral("password of %1").arg(path));
}

[[noreturn]] void FailWrongPassword(const QString& path, core::NotebookFormat::Kind format) {
    // A strong notebook cannot tell a wrong password from a changed or cut file.
    if (format == core::NotebookFormat::Kind::Strong)
        Fail(QStringLiteral("%1: wrong password, or the file was changed or damaged").arg(path));
    Fail(QStringLiteral("wrong password for %1").arg(path));
}

void Unlock(core::Notebook& notebook, const Secret& password) {
    if (notebook.unlock(password.bytes()))
        return;
    if (password.bytes().size() > core::MaxPasswordBytes(notebook.format()))
        Fail(QStringLiteral("%1 has the legacy format: %2").arg(notebook.path(), core::LegacyPasswordTooLongText()));
    FailWrongPassword(notebook.path(), notebook.format());
}

// The current password of a notebook: none is asked or read when it needs none, so that the next line of
// standard input is the next password a command asks for.
QByteArray CurrentPassword(const QString& path, bool needed, PasswordSource& passwords) {
    return needed ? AskPassword(path, passwords) : QByteArray();
}

[[noreturn]] void FailTooCostly(const QString& path, const QString& why) {
    Fail(QStringLiteral("%1: %2").arg(path, why));
}

void WarnWeakKey(const QString& path, const std::optional<QString>& weak) {
    if (weak)
        std::fprintf(stderr, "zelvo-cli: warning: %s: %s\n", path.toLocal8Bit().constData(),
                     weak->toLocal8Bit().constData());
}

// Unlocks a notebook that was read, with its current password. A file whose key would cost more than
// Zelvo allows fails before any password is read.
void UnlockRead(core::Notebook& notebook, PasswordSource& passwords) {
    if (const std::optional<QString> why = notebook.tooCostly())
        FailTooCostly(notebook.path(), *why);
    const Secret password(CurrentPassword(notebook.path(), notebook.needsPassword(), passwords));
    if (notebook.needsPassword())
        Unlock(notebook, password);
}

QString NotReadToItsEnd(const QString& path, const QString& why) {
    return QStringLiteral("%1 was not read to its end: %2").arg(path, why);
}

// A file that a command writes over or removes: one that was not read to its end only with --force.
void RefuseIfCutShort(const core::Notebook& notebook, bool force) {
    if (notebook.unreadRest() && !force)
        Fail(NotReadToItsEnd(notebook.path(), *notebook.unreadRest()) + QStringLiteral("; use --force to go on"));
}

void WarnNotReadToItsEnd(const QString& path, const std::optional<QString>& unreadRest) {
    if (unreadRest)
        std::fprintf(stderr, "zelvo-cli: warning: %s\n", NotReadToItsEnd(path, *unreadRest).toLocal8Bit().constData());
}

[[noreturn]] void FailDamaged(const QString& path, qsizetype line, const QString& incomplete = {}) {
    Fail(QStringLiteral("%1 is damaged at line %2: the password opens only the lines before it%3")
             .arg(path)
             .arg(line)
             .arg(incomplete));
}

// What a reading of the commands that only read does with `stream` and the password (empty: none): how it
// ended, and whether a part of its output went out.
using StreamedReading = std::function<ExportEnd(core::NotebookStream& stream, QByteArrayView password)>;

// Reads a notebook front to back with `reading` (list, export), keeping no image of it. Whether a password
// is needed is decided first, from the whole file; a reading that then fails after a part of the output
// went out fails the command all the same, and says that the output is incomplete.
void ReadStreamed(const QString& path, PasswordSource& passwords, const StreamedReading& reading) {
    core::NotebookStream notebook(path);
    RequireReadWhole(path, notebook.status(), notebook.reason());
    const std::optional<core::strong::Header>& header = notebook.strongHeader();
    if (header && core::strong::JudgeCost(header->limits) == core::strong::Cost::TooHigh)
        FailTooCostly(path, core::strong::TooCostlyText(header->limits));
    const bool needed = notebook.needsPassword();
    RequireReadWhole(path, notebook.status(), notebook.reason());
    const Secret password(CurrentPassword(path, needed, passwords));
    if (password.bytes().size() > core::MaxPasswordBytes(notebook.format()))
        Fail(QStringLiteral("%1 has the legacy format: %2").arg(path, core::LegacyPasswordTooLongText()));
    const ExportEnd exported = reading(notebook, password.bytes());
    const QString incomplete = exported.wrote ? QStringLiteral("; the JSON written is incomplete") : QString();
    if (exported.end == core::ReadingEnd::ReadFailed)
        Fail(QStringLiteral("cannot read %1 to its end: %2%3").arg(path, notebook.reason(), incomplete));
    if (exported.end == core::ReadingEnd::Damaged)
        FailDamaged(path, *notebook.notebook().damagedAtLine, incomplete);
    if (exported.end == core::ReadingEnd::Refused && needed && !exported.wrote)
        FailWrongPassword(path, notebook.format());
    if (exported.end == core::ReadingEnd::Refused)
        Fail(QStringLiteral("%1 does not read to its end as a notebook: it is damaged, or it was changed while it "
                            "was read%2")
                 .arg(path, incomplete));
    WarnNotReadToItsEnd(path, notebook.notebook().unreadRest());
    // Authentic now: the tag covers the header.
    if (header && core::strong::JudgeCost(header->limits) == core::strong::Cost::Weak)
        WarnWeakKey(path, core::strong::WeakKeyText(header->limits));
}

// The notebook as JSON on standard output, written while the file is read.
void ExportNotebook(const QString& path, PasswordSource& passwords) {
    ReadStreamed(path, passwords, [](core::NotebookStream& notebook, QByteArrayView password) {
        return ExportReading(notebook, password, WriteStdout);
    });
}

// The folder names, one a line, printed once the whole file was read; the texts are not kept.
void ListNotebook(const QString& path, PasswordSource& passwords) {
    QByteArray names;
    ReadStreamed(path, passwords, [&](core::NotebookStream& notebook, QByteArrayView password) {
        return ExportEnd{ListReading(notebook, password, names), false};
    });
    WriteStdout(names);
}

// A conflict copy: it opens without a password, or with the notebook's, or asks for its own. Removed
// after the merge, so one that was not read to its end needs --force.
core::Notebook OpenCopy(const QString& path, QByteArrayView notebookPassword, PasswordSource& passwords, bool force) {
    core::Notebook copy = OpenWhole(path);
    if (const std::optional<QString> why = copy.tooCostly())
        FailTooCostly(path, *why);
    if (copy.needsPassword() && (notebookPassword.isEmpty() || !copy.unlock(notebookPassword)))
        Unlock(copy, Secret(AskPassword(path, passwords)));
    RefuseIfCutShort(copy, force);
    return copy;
}

// "Versions size MiB" of the window's settings: Zelvo.ini beside the programs in a portable copy, else in
// the user's data folder.
qint64 VersionsLimitBytes() {
    // No application object here: the program's own file names its folder.
    const QString programDir = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QString ini = QDir(programDir).filePath(QStringLiteral("Zelvo.ini"));
    if (!QFileInfo(ini).isFile() && !core::UserDataDir().isEmpty())
        ini = QDir(core::UserDataDir()).filePath(QStringLiteral("Zelvo.ini"));
    return core::Settings::load(core::ProfileFile(ini), {}).versionsLimitBytes();
}

// A version that could not be kept never fails a write; it is said once.
void WarnVersionProblem(const QString& path, const std::optional<QString>& problem) {
    if (problem)
        std::fprintf(stderr, "zelvo-cli: warning: the file that %s replaced was not kept as a version: %s\n",
                     path.toLocal8Bit().constData(), problem->toLocal8Bit().constData());
}

// Saves `folders` (with a new password and format when given); a file another program changed meanwhile
// is merged in, never asking.
// `announceLegacy`: the user chose the legacy format (import without --strong, passwd --legacy), and is
// told what it is on standard error.
void Save(core::Notebook& notebook, const Folders& folders, const Secret* password = nullptr,
          std::optional<core::NotebookFormat::Kind> format = std::nullopt, bool announceLegacy = false) {
    if (password)
        notebook.setPassword(password->bytes());
    if (format == core::NotebookFormat::Kind::Strong && notebook.password().isEmpty())
        Fail(QStringLiteral("--strong needs a password, and the new one is empty: nothing is written to %1")
                 .arg(notebook.path()));
    if (format)
        notebook.setFormat(*format);
    if (notebook.password().size() > core::MaxPasswordBytes(notebook.format()))
        Fail(QStringLiteral("%1 would be written in the legacy format. %2 Use --strong for a longer password.")
                 .arg(notebook.path(), core::LegacyPasswordTooLongText()));
    notebook.setVersionsLimit(VersionsLimitBytes());
    if (const auto error = notebook.save(folders))
        Fail(QStringLiteral("cannot save %1: %2").arg(error->path, error->reason));
    WarnVersionProblem(notebook.path(), notebook.versionProblem());
    if (announceLegacy && !notebook.password().isEmpty() && notebook.format() == core::NotebookFormat::Kind::Legacy)
        std::fprintf(stderr,
                     "zelvo-cli: %s was written in the legacy format: it keeps casual readers out, but it is "
                     "not strong encryption (--strong writes the strong format)\n",
                     notebook.path().toLocal8Bit().constData());
}

QByteArray NameList(const QList<QByteArray>& names) {
    QByteArray list;
    for (const QByteArray& name : names)
        list += (list.isEmpty() ? "" : ", ") + ('"' + name + '"');
    return list;
}

// What a merge took from the other side, on one line.
QByteArray MergeReportLine(const core::MergeReport& report) {
    QList<QByteArray> parts;
    if (!report.came.isEmpty())
        parts << "came " + NameList(report.came);
    if (!report.renamed.isEmpty()) {
        QList<QByteArray> renames;
        for (const auto& [from, to] : report.renamed)
            renames << NameList({from}) + " to " + NameList({to});
        parts << "renamed " + renames.join(", ");
    }
    if (!report.deleted.isEmpty())
        parts << "deleted " + NameList(report.deleted);
    if (!report.copies.isEmpty())
        parts << "kept both texts of " + NameList(report.keptTwice) + " (the other as " + NameList(report.copies) + ")";
    if (parts.isEmpty())
        parts << "nothing new";
    if (!report.withAncestor)
        parts << "no common earlier version kept, merged two-way";
    return parts.join("; ");
}

// Every copy is read before anything is written, and the copies are removed only once the merged
// notebook is saved: a failure on the way leaves every file as it was.
void MergeCopies(core::Notebook& mine, const QStringList& named, PasswordSource& passwords, bool force) {
    const QString& notebook = mine.path();
    // A copy named twice (or under two spellings of its path) is one copy: merged once, removed once.
    QStringList copies;
    QStringList seen;
    for (const QString& copy : named) {
        const QFileInfo info(copy);
        const QString same = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
        if (!seen.contains(same)) {
            seen << same;
            copies << copy;
        }
    }
    Folders folders = mine.folders();
    QByteArray report;
    Secret newPassword{QByteArray()};
    for (const QString& copy : copies) {
        if (QFileInfo(copy).canonicalFilePath() == QFileInfo(notebook).canonicalFilePath())
            Fail(QStringLiteral("%1 is the notebook itself").arg(copy));
        const core::Notebook theirs = OpenCopy(copy, mine.password(), passwords, force);
        core::CopyMerge merge = core::MergeConflictCopy(
            folders, theirs.folders(), core::ConflictCopyDay(notebook, copy), mine.folders(),
            mine.commonAncestor(theirs.folders(), QFileInfo(copy).lastModified(), theirs.password()));
        report += QFileInfo(copy).fileName().toUtf8() + ": " + MergeReportLine(merge.report);
        // Another password, typed to open a copy newer than the notebook, was set on the other machine since:
        // the notebook keeps it.
        if (theirs.needsPassword() && theirs.password() != mine.password() &&
            theirs.password() != newPassword.bytes() && core::CopyIsNewer(notebook, copy)) {
            newPassword.reset(theirs.password().toByteArray());
            report += "; the notebook takes this copy's password";
        }
        report += '\n';
        folders = std::move(merge.folders);
    }
    Save(mine, folders, newPassword.bytes().isEmpty() ? nullptr : &newPassword);
    for (const QString& copy : copies)
        if (!QFile::remove(copy))
            Fail(QStringLiteral("merged and saved %1, but cannot remove %2").arg(notebook, copy));
    WriteStdout(report);
}

QByteArray NewPassword(PasswordSource& passwords) {
    if (passwords.fromStdin())
        return CheckedPassword(passwords.nextStdinLine(), QStringLiteral("new password"));
    auto first = PasswordSource::askTerminal(QStringLiteral("New password (empty for none): "));
    if (!first)
        Fail(QStringLiteral("no terminal to ask for the new password (use --password-stdin)"));
    QByteArray password = CheckedPassword(std::move(first), QStringLiteral("new password"));
    auto again = PasswordSource::askTerminal(QStringLiteral("Type the new password again: "));
    const bool same = again == password;
    if (again)
        core::SecureWipe(*again);
    if (!same) {
        core::SecureWipe(password);
        Fail(QStringLiteral("the two new passwords differ"));
    }
    return password;
}

// A notebook that the command writes: its lock held from before the read to the write, and --force the
// consent to what a save over it needs (the hard links asked before any password).
core::Notebook OpenForWriting(const QString& path, PasswordSource& passwords, bool force) {
    core::Notebook notebook;
    HoldLock(notebook, path, force);
    ReadWhole(notebook, path);
    if (const auto why = notebook.hardLinksNeedConfirmation(); why && !force)
        Fail(QStringLiteral("%1 Use --force to save anyway.").arg(*why));
    // A file that protects the notes less than when this machine last saw it may have been put there by
    // anyone who can write it: written over only on the user's word.
    const QStringList weaker = notebook.weakerThanKnown();
    if (!weaker.isEmpty() && !force)
        Fail(QStringLiteral("%1 protects its notes less than when it was last read or written here: %2 Use --force to "
                            "write it anyway.")
                 .arg(path, weaker.join(QLatin1Char(' '))));
    UnlockRead(notebook, passwords);
    RefuseIfCutShort(notebook, force);
    if (force) {
        notebook.confirmOverwrite();
        notebook.acceptWeaker();
    }
    return notebook;
}

Folders FromJson(const QString& jsonPath) {
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot open %1: %2").arg(jsonPath, file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Fail(QStringLiteral("cannot read %1: %2").arg(jsonPath, file.errorString()));
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        Fail(QStringLiteral("%1: bad JSON at byte %2: %3")
                 .arg(jsonPath)
                 .arg(parseError.offset)
                 .arg(parseError.errorString()));
    const QJsonValue list = document.object().value(QStringLiteral("folders"));
    if (!document.isObject() || !list.isArray())
        Fail(QStringLiteral("%1: expected an object with a \"folders\" array").arg(jsonPath));
    Folders folders;
    int index = 0;
    for (const QJsonValue& item : list.toArray()) {
        ++index;
        const QJsonValue name = item.toObject().value(QStringLiteral("name"));
        const QJsonValue text = item.toObject().value(QStringLiteral("text"));
        if (!item.isObject() || !name.isString() || !(text.isString() || text.isUndefined()))
            Fail(QStringLiteral("%1: folder %2 needs a \"name\" and a \"text\" string").arg(jsonPath).arg(index));
        folders.push_back({core::NameToStored(name.toString()), core::DisplayToStored(text.toString())});
    }
    return folders;
}

struct CommandLine {
    QStringList positional;
    bool passwordStdin = false;
    bool force = false;
    bool help = false;
    bool version = false;
    std::optional<core::NotebookFormat::Kind> format; // --strong or --legacy
};

CommandLine Parse(const QStringList& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            line.positional << argument;
        else if (argument == QLatin1String("--"))
            optionsEnded = true;
        else if (argument == QLatin1String("--password-stdin"))
            line.passwordStdin = true;
        else if (argument == QLatin1String("--force"))
            line.force = true;
        else if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            line.help = true;
        else if (argument == QLatin1String("--version"))
            line.version = true;
        else if (argument == QLatin1String("--strong") || argument == QLatin1String("--legacy")) {
            const auto kind = argument == QLatin1String("--strong") ? core::NotebookFormat::Kind::Strong
                                                                    : core::NotebookFormat::Kind::Legacy;
            if (line.format && *line.format != kind)
                UsageError(QStringLiteral("--strong and --legacy exclude each other"));
            line.format = kind;
        } else if (argument.startsWith(QLatin1String("--password")))
            UsageError(QStringLiteral("passwords are never taken from the command line; use --password-stdin"));
        else
            UsageError(QStringLiteral("unknown option %1").arg(argument));
    }
    return line;
}

// What a notebook file is, as the session's format detection takes it: no password is asked.
QByteArray DescribeFormat(const QString& path) {
    const core::Notebook notebook = OpenWhole(path);
    if (notebook.format() == core::NotebookFormat::Kind::Legacy) {
        if (!notebook.needsPassword())
            return "format: legacy\npassword: no\n";
        return "format: legacy: keeps casual readers out; not strong encryption\npassword: yes\n";
    }
    const std::optional<core::strong::Header> header = core::strong::ParseHeader(notebook.image());
    if (!header)
        Fail(QStringLiteral("%1 begins like a strong notebook, but its header is damaged or of a newer version")
                 .arg(path));
    // Read from the header alone, which only the password can authenticate.
    const core::strong::Cost cost = core::strong::JudgeCost(header->limits);
    if (cost == core::strong::Cost::Weak)
        WarnWeakKey(path, core::strong::WeakKeyText(header->limits));
    if (cost == core::strong::Cost::TooHigh)
        std::fprintf(stderr, "zelvo-cli: warning: %s: %s\n", path.toLocal8Bit().constData(),
                     core::strong::TooCostlyText(header->limits).toLocal8Bit().constData());
    return QStringLiteral("format: strong\npassword: yes\nkey derivation: Argon2id, memory %1, passes %2\n"
                          "save counter: %3\n")
        .arg(core::strong::MemoryText(header->limits.memoryBytes))
        .arg(header->limits.passes)
        .arg(header->version == core::strong::kVersion1 ? QStringLiteral("not counted (format version 1)")
                                                        : QString::number(header->saveCounter))
        .toUtf8();
}

// The versions of a notebook, newest first. A version that cannot be read still has its line.
void ListVersions(const QString& path) {
    const core::VersionStore store(path);
    QByteArray out;
    for (const core::Version& version : store.list()) {
        const core::FileImage image = store.read(version);
        const QString format = image.status == core::ReadStatus::Ok ? core::VersionStore::formatOf(image.bytes)
                                                                    : QStringLiteral("unreadable: ") + image.reason;
        out += QStringLiteral("%1  %2  %3 bytes  %4\n")
                   .arg(version.number, 3)
                   .arg(version.kept.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                   .arg(version.size, 10)
                   .arg(format)
                   .toUtf8();
    }
    WriteStdout(out);
}

// Writes version `number` of `path` to the notebook file `out` as it was kept, byte for byte; a file `out`
// replaces is kept as a version of `out`.
void RestoreVersion(const QString& path, const QString& number, const QString& out, bool force) {
    bool ok = false;
    const int n = number.toInt(&ok);
    const std::vector<core::Version> versions = core::VersionStore(path).list();
    if (!ok || n < 1 || size_t(n) > versions.size())
        Fail(versions.empty()
                 ? QStringLiteral("%1 has no versions kept").arg(path)
                 : QStringLiteral("%1 has versions 1 to %2, not %3").arg(path).arg(versions.size()).arg(number));
    const core::Version& version = versions[size_t(n - 1)];
    const core::FileImage image = core::ReadNotebookFile(version.path);
    RequireReadWhole(version.path, image.status, image.reason);
    if (image.bytes.size() != version.size || core::HashBytes(image.bytes).toHex() != version.hash)
        Fail(QStringLiteral("version %1 of %2 is damaged: its bytes are not the ones kept").arg(n).arg(path));
    const QFileInfo target(out);
    if ((target.exists() || target.isSymLink()) && !force)
        Fail(QStringLiteral("%1 already exists; use --force to replace it").arg(out));
    core::Notebook session; // holds the lock of `out` while it is written
    HoldLock(session, out, force);
    core::VersionStore outVersions(out, VersionsLimitBytes());
    core::VersionStore::Replaced replaced = outVersions.holdReplaced(out);
    if (const auto error = core::WriteFileAtomically(out, image.bytes))
        Fail(QStringLiteral("cannot write %1: %2").arg(error->path, error->reason));
    // The user's choice on this machine: what the notebook is from now on, older or weaker as it may be.
    core::NotebookRecord(out).remember(core::TraitsOfImage(image.bytes, core::NeedsPassword(image.bytes)));
    std::optional<QString> problem = outVersions.keepReplaced(replaced, std::nullopt);
    if (!problem) // what this machine wrote: the likeliest ancestor of a later merge, as every write's
        problem = outVersions.keep(image.bytes, core::VersionMoment::Written);
    WarnVersionProblem(out, problem);
}

int Execute(const CommandLine& line) {
    if (line.help) {
        WriteStdout(kUsage);
        return kExitOk;
    }
    if (line.version) {
        WriteStdout(QByteArrayLiteral("zelvo-cli ") + core::kVersion + '\n');
        return kExitOk;
    }
    if (line.positional.isEmpty())
        UsageError(QStringLiteral("no command given"));
    const QString command = line.positional.front();
    const QStringList args = line.positional.mid(1);
    const auto expectArguments = [&](qsizetype count) {
        if (args.size() != count)
            UsageError(QStringLiteral("%1 takes %2 argument%3").arg(command).arg(count).arg(count == 1 ? "" : "s"));
    };
    if (line.format == core::NotebookFormat::Kind::Strong && command != QLatin1String("import") &&
        command != QLatin1String("passwd"))
        UsageError(QStringLiteral("--strong belongs to import and passwd"));
    if (line.format == core::NotebookFormat::Kind::Legacy && command != QLatin1String("passwd"))
        UsageError(QStringLiteral("--legacy belongs to passwd"));
    if (line.force && command != QLatin1String("import") && command != QLatin1String("passwd") &&
        command != QLatin1String("merge") && command != QLatin1String("restore"))
        UsageError(QStringLiteral("--force belongs to import, passwd, merge and restore"));

    PasswordSource passwords(line.passwordStdin);
    if (command == QLatin1String("list")) {
        expectArguments(1);
        ListNotebook(args[0], passwords);
    } else if (command == QLatin1String("info")) {
        expectArguments(1);
        WriteStdout(DescribeFormat(args[0]));
    } else if (command == QLatin1String("export")) {
        expectArguments(1);
        ExportNotebook(args[0], passwords);
    } else if (command == QLatin1String("import")) {
        expectArguments(2);
        const QString& notebook = args[1];
        const QFileInfo target(notebook);
        if ((target.exists() || target.isSymLink()) && !line.force)
            Fail(QStringLiteral("%1 already exists; use --force to replace it").arg(notebook));
        core::Notebook replaced;
        HoldLock(replaced, notebook, line.force);
        const Folders folders = FromJson(args[0]);
        const Secret password(NewPassword(passwords));
        replaced.replace(notebook);
        Save(replaced, folders, &password, line.format, true);
    } else if (command == QLatin1String("merge")) {
        if (args.size() < 2)
            UsageError(QStringLiteral("merge takes a notebook and at least one conflict copy"));
        core::Notebook mine = OpenForWriting(args[0], passwords, line.force);
        MergeCopies(mine, args.mid(1), passwords, line.force);
    } else if (command == QLatin1String("passwd")) {
        expectArguments(1);
        core::Notebook opened = OpenForWriting(args[0], passwords, line.force);
        const Secret password(NewPassword(passwords));
        const Folders folders = opened.folders();
        Save(opened, folders, &password, line.format, line.format == core::NotebookFormat::Kind::Legacy);
    } else if (command == QLatin1String("versions")) {
        expectArguments(1);
        ListVersions(args[0]);
    } else if (command == QLatin1String("restore")) {
        expectArguments(3);
        RestoreVersion(args[0], args[1], args[2], line.force);
    } else {
        UsageError(QStringLiteral("unknown command %1").arg(command));
    }
    return kExitOk;
}

} // namespace

int RunCli(const QStringList& arguments) {
    try {
        return Execute(Parse(arguments));
    } catch (const Failure& failure) {
        std::fprintf(stderr, "zelvo-cli: %s\n", failure.message.toLocal8Bit().constData());
        if (failure.status == kExitUsage)
            std::fputs("Try 'zelvo-cli --help'.\n", stderr);
        return failure.status;
    }
}

} // namespace zelvo::cli
