#include "core/key_stream.h"
#include "core/notebook_file.h"
#include "core/text_encoding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>

using namespace zelvo::core;

namespace {

// A literal with its embedded NUL bytes.
template <std::size_t N>
QByteArray Raw(const char (&s)[N]) {
    return QByteArray(s, N - 1);
}

std::string Show(const Folders& folders) {
    std::string out;
    for (const Folder& f : folders)
        out += "[" + f.name.toStdString() + "]{" + f.text.toStdString() + "}";
    return out;
}

// Deciphers every line of a file image with one pass, the way a reader would.
std::vector<QByteArray> PlainLines(QByteArrayView image, QByteArrayView password) {
    KeyStream stream;
    stream.ComputeRandSeed(password);
    LineReader reader(image);
    std::vector<QByteArray> lines;
    while (!reader.atEnd()) {
        QByteArray line = reader.readLine();
        stream.Crypt(line, false);
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(NotebookFile, IdeasExampleIsFifteenBytes) {
    const QByteArray image = EncodeNotebook({{"Ideas", "a"}}, "");
    EXPECT_EQ(image, QByteArray::fromHex("5B49646561735D0D0A20610D0A0D0A"));
    EXPECT_EQ(DecodeNotebook(image, ""), (Folders{{"Ideas", "a\r\n"}}));
}

TEST(NotebookFile, EmptyNotebookIsExactlyCrLf) {
    EXPECT_EQ(EncodeNotebook({}, ""), QByteArray("\r\n"));
    EXPECT_EQ(EncodeNotebook({}, "secret"), QByteArray("\r\n"));
    for (const QByteArray& image : {QByteArray(), QByteArray("\r\n"), QByteArray("\r\n[A]\r\n a\r\n\r\n"),
                                   QByteArray("\x1a[A]\r\n\r\n")})
        EXPECT_TRUE(DecodeNotebook(image, "").empty()) << image.toStdString();
}

TEST(NotebookFile, HeaderTest) {
    EXPECT_TRUE(IsFolderHeader("[]"));
    EXPECT_TRUE(IsFolderHeader("[a]b]"));
    EXPECT_FALSE(IsFolderHeader("["));
    EXPECT_FALSE(IsFolderHeader(""));
    EXPECT_FALSE(IsFolderHeader(" [x]"));
    EXPECT_FALSE(IsFolderHeader("[x"));
}

TEST(NotebookFile, Transformation) {
    EXPECT_EQ(TransformLine("a\tb"), QByteArray("a        b"));
    EXPECT_EQ(TransformLine(Raw("\x00\x01\x0a\x1f\x7f\xff")), Raw("    \x7f\xff"));
    EXPECT_EQ(TransformLine("\t\t"), QByteArray(16, ' '));
}

TEST(NotebookFile, SplittingIntoContentLines) {
    using Lines = std::vector<QByteArray>;
    EXPECT_EQ(SplitContentLines(""), Lines{});
    EXPECT_EQ(SplitContentLines("a"), Lines{"a"});
    EXPECT_EQ(SplitContentLines("a\r\n"), Lines{"a"});
    EXPECT_EQ(SplitContentLines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(SplitContentLines("\r\n"), Lines{""});
    EXPECT_EQ(SplitContentLines("a\rb\r"), (Lines{"a", "b"})) << "a lone CR ends a line";
    EXPECT_EQ(SplitContentLines("a\nb"), Lines{"a\nb"}) << "a lone LF stays in its line";
}

// What is written and what comes back, for plain and enciphered files alike.
struct RoundTripCase {
    const char* what;
    Folders written;
    std::vector<QByteArray> plainLines; // the file's lines before enciphering, the trailing one included
    Folders readBack;
};

class NotebookRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(NotebookRoundTrip, WritesLinesAndReadsBack) {
    const RoundTripCase& c = GetParam();
    for (const QByteArray& password : {QByteArray(), QByteArray("pass word"), QByteArray("\xFF")}) {
        const QByteArray image = EncodeNotebook(c.written, password);
        EXPECT_TRUE(image.endsWith("\r\n"));
        EXPECT_EQ(PlainLines(image, password), c.plainLines) << c.what;
        EXPECT_EQ(Show(DecodeNotebook(image, password)), Show(c.readBack)) << c.what << " / " << password.toStdString();
        // Once read back, a notebook stays the same through further saves.
        EXPECT_EQ(DecodeNotebook(EncodeNotebook(c.readBack, password), password), c.readBack) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotebookRoundTrip,
    testing::Values(
        RoundTripCase{"text gains a final line break", {{"Ideas", "a"}}, {"[Ideas]", " a", ""}, {{"Ideas", "a\r\n"}}},
        RoundTripCase{"empty text", {{"N", ""}, {"M", "x\r\n"}}, {"[N]", "[M]", " x", ""}, {{"N", ""}, {"M", "x\r\n"}}},
        RoundTripCase{"brackets in names and text",
                      {{"a]b", "[x]\r\n"}, {"", "]["}},
                      {"[a]b]", " [x]", "[]", " ][", ""},
                      {{"a]b", "[x]\r\n"}, {"", "][\r\n"}}},
        RoundTripCase{"TAB and control bytes",
                      {{"t\tn", "a\tb\r\nc\x01\x1b" "d\r\n"}},
                      {"[t        n]", " a        b", " c  d", ""},
                      {{"t        n", "a        b\r\nc  d\r\n"}}},
        RoundTripCase{"a CR LF CR LF", {{"F", "a\r\n\r\n"}}, {"[F]", " a", " ", ""}, {{"F", "a\r\n\r\n"}}},
        RoundTripCase{"lone CR ends a line, lone LF becomes a space",
                      {{"F", "a\rb\nc"}},
                      {"[F]", " a", " b c", ""},
                      {{"F", "a\r\nb c\r\n"}}},
        RoundTripCase{"UTF-8 kept", {{"Café", "naïve € 😀\r\n"}}, {"[Café]", " naïve € 😀", ""}, {{"Café", "naïve € 😀\r\n"}}}));

// Files that the program did not write.
struct HandMadeCase {
    const char* what;
    QByteArray image;
    Folders folders;
};

class HandMadeFile : public testing::TestWithParam<HandMadeCase> {};

TEST_P(HandMadeFile, Reads) {
    EXPECT_EQ(Show(DecodeNotebook(GetParam().image, "")), Show(GetParam().folders)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandMadeFile,
    testing::Values(
        HandMadeCase{"no trailing empty line keeps the last line", "[A]\r\n a\r\n b", {{"A", "a\r\nb\r\n"}}},
        HandMadeCase{"last line ended but no empty line", "[A]\r\n a\r\n", {{"A", "a\r\n"}}},
        HandMadeCase{"last header kept", "[A]\r\n a\r\n[B]", {{"A", "a\r\n"}, {"B", ""}}},
        HandMadeCase{"byte 26 ends the file", Raw("[A]\r\n a\x1a b\r\n\r\n"), {{"A", "a\r\n"}}},
        HandMadeCase{"byte 26 after the trailing line", Raw("[A]\r\n a\r\n\r\n\x1a"), {{"A", "a\r\n"}}},
        HandMadeCase{"text before the first header dropped", " lost\r\nlost\r\n[A]\r\n a\r\n\r\n", {{"A", "a\r\n"}}},
        HandMadeCase{"extra empty lines become empty text lines", "[A]\r\n a\r\n\r\n\r\n", {{"A", "a\r\n\r\n"}}},
        HandMadeCase{"lone CR and LF CR line ends", "[A]\r a\n\r b\r\r\n", {{"A", "a\n\r\nb\r\n"}}},
        HandMadeCase{"content line of one character", "[A]\r\nx\r\n\r\n", {{"A", "\r\n"}}},
        HandMadeCase{"Windows-1252 folder", "[Caf\xe9]\r\n na\xefve \x80\r\n[Ok]\r\n \xc3\xa9\r\n\r\n",
                     {{"Café", "naïve €\r\n"}, {"Ok", "é\r\n"}}}));

TEST(NotebookFile, LineReader) {
    LineReader reader("a\rb\nc\r\n\r\nd");
    std::vector<QByteArray> lines;
    while (!reader.atEnd())
        lines.push_back(reader.readLine());
    EXPECT_EQ(lines, (std::vector<QByteArray>{"a", "b\nc", "", "d"}));
    EXPECT_TRUE(reader.readLine().isEmpty());
    EXPECT_EQ(FirstLine("abc"), QByteArray("abc"));
    EXPECT_EQ(FirstLine(""), QByteArray());
}

TEST(NotebookFile, PasswordDetection) {
    const QByteArray enciphered = EncodeNotebook({{"Ideas", "a\r\nb\r\n"}}, "secret");
    ASSERT_FALSE(IsFolderHeader(FirstLine(enciphered)));
    struct Case {
        QByteArray image;
        bool needs;
    };
    const std::vector<Case> cases = {
        {"", false},
        {"\r\n", false},
        {"[A]\r\n a\r\n\r\n", false},
        {"[A]\r\n", false},
        {"[A]", false},
        {"[A]\r\n[B]\r\n\r\n", false},
        {"[A]\r\n\r\n x\r\n", false},
        {"[A]\r\nxyz\r\n\r\n", true}, // looks plain only by chance
        {"abc\r\n", true},
        {enciphered, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsPassword(c.image), c.needs) << c.image.toStdString();

    EXPECT_TRUE(PasswordOpens(enciphered, "secret"));
    EXPECT_FALSE(PasswordOpens(enciphered, "Secret"));
    EXPECT_FALSE(PasswordOpens(enciphered, ""));
    EXPECT_TRUE(PasswordOpens("[A]\r\n", ""));
}

TEST(NotebookFile, RandomNotebooksRoundTrip) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> folderCount(0, 6), lineCount(0, 8), length(0, 40), pwLength(0, 32),
        byte(0, 255), charPick(0, 9);
    const auto randomLine = [&] {
        QString s;
        for (int i = length(rng); i > 0; --i) {
            switch (charPick(rng)) {
            case 0: s += QChar(0x20AC); break;
            case 1: s += QString::fromUcs4(U"\U0001F600"); break;
            case 2: s += QChar(0xE9); break;
            case 3: s += QLatin1Char('['); break;
            case 4: s += QLatin1Char(']'); break;
            default: s += QChar(u' ' + char16_t(rng() % 95)); break;
            }
        }
        return s.toUtf8();
    };
    for (int round = 0; round < 300; ++round) {
        Folders folders;
        for (int f = folderCount(rng); f > 0; --f) {
            Folder folder{randomLine(), {}};
            for (int l = lineCount(rng); l > 0; --l)
                folder.text += randomLine() + "\r\n";
            folders.push_back(folder);
        }
        QByteArray password;
        for (int i = pwLength(rng); i > 0; --i)
            password.append(char(byte(rng)));
        const QByteArray image = EncodeNotebook(folders, password);
        ASSERT_EQ(DecodeNotebook(image, password), folders) << "round " << round;
        if (!folders.empty()) {
            ASSERT_TRUE(PasswordOpens(image, password));
        }
    }
}

TEST(NotebookFile, ReadReportsMissingAndUnopenableFiles) {
    QTemporaryDir dir;
    const FileImage missing = ReadNotebookFile(dir.filePath(QStringLiteral("none.zlv")));
    EXPECT_EQ(missing.status, ReadStatus::Missing);
    EXPECT_TRUE(missing.bytes.isEmpty());

    const FileImage folder = ReadNotebookFile(dir.path());
    EXPECT_EQ(folder.status, ReadStatus::CannotOpen);
    EXPECT_FALSE(folder.reason.isEmpty());
}

TEST(NotebookFile, WriteAndReadFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    const Folders folders{{"One", "1\r\n"}, {"Two", "2\r\n\r\n"}};
    ASSERT_FALSE(WriteNotebookFile(path, folders, "pw"));
    const FileImage image = ReadNotebookFile(path);
    EXPECT_EQ(image.status, ReadStatus::Ok);
    EXPECT_EQ(image.bytes, EncodeNotebook(folders, "pw"));
    EXPECT_EQ(DecodeNotebook(image.bytes, "pw"), folders);

    // Large enough to need more than one read.
    Folders big{{"Big", QByteArray(300 * 1024, 'x') + "\r\n"}};
    ASSERT_FALSE(WriteNotebookFile(path, big, ""));
    EXPECT_EQ(DecodeNotebook(ReadNotebookFile(path).bytes, ""), big);

    const auto err = WriteNotebookFile(dir.filePath(QStringLiteral("no/such/n.zlv")), folders, "");
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->path.endsWith(QStringLiteral("no/such/n.zlv")));
}

// Whatever a file holds, reading it neither fails nor yields bytes that are not UTF-8.
TEST(NotebookFile, ArbitraryBytesReadSafely) {
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> size(0, 400), pick(0, 15), byte(0, 255);
    const char special[] = {'\r', '\n', 26, '[', ']', ' ', '\t'};
    for (int round = 0; round < 500; ++round) {
        QByteArray image;
        for (int i = size(rng); i > 0; --i) {
            const int p = pick(rng);
            image.append(p < 7 ? special[p] : char(byte(rng)));
        }
        const QByteArray password = round % 2 ? QByteArray("pw") : QByteArray();
        NeedsPassword(image);
        PasswordOpens(image, password);
        for (const Folder& folder : DecodeNotebook(image, password)) {
            EXPECT_TRUE(IsValidUtf8(folder.name));
            EXPECT_TRUE(IsValidUtf8(folder.text));
            EXPECT_TRUE(folder.text.isEmpty() || folder.text.endsWith("\r\n"));
        }
    }
}

// The reading rules applied one line after another with LineReader, as plainly as they are stated.
Folders ReadLineByLine(QByteArrayView image, QByteArrayView password) {
    const std::vector<QByteArray> lines = PlainLines(image, password);
    Folders folders;
    if (lines.empty() || lines.front().isEmpty())
        return folders;
    Folder current;
    bool headerSeen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (i + 1 == lines.size() && i > 0 && line.isEmpty())
            break; // the trailing empty line
        if (IsFolderHeader(line)) {
            if (headerSeen)
                folders.push_back(current);
            current = Folder{line.mid(1, line.size() - 2), {}};
            headerSeen = true;
        } else {
            current.text += line.mid(1) + "\r\n";
        }
    }
    folders.push_back(current);
    for (Folder& f : folders) {
        if (!IsValidUtf8(f.name) || !IsValidUtf8(f.text))
            f = Folder{Cp1252ToUtf8(f.name), Cp1252ToUtf8(f.text)};
    }
    return folders;
}

// The reader works on the whole image at once; it must read exactly what the rules read line by line,
// with and without a password, whatever the file holds.
TEST(NotebookFile, ReadsWhatTheLineByLineRulesRead) {
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> size(0, 300), pick(0, 19), byte(0, 255);
    const char special[] = {'\r', '\n', 26, '[', ']', ' ', '\t', '\r', '\n', ']'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray image;
        for (int i = size(rng); i > 0; --i) {
            const int p = pick(rng);
            image.append(p < 10 ? special[p] : char(byte(rng)));
        }
        const QByteArray password = round % 3 == 0 ? QByteArray() : QByteArray::number(round);
        // Half the rounds read a file the program wrote, with its trailing line; the rest raw bytes.
        if (round % 2) {
            image = EncodeNotebook(ReadLineByLine(image, {}), password);
            if (round % 4 == 1)
                image.chop(2); // no trailing empty line: a hand-made file keeps its last line
        }
        ASSERT_EQ(Show(DecodeNotebook(image, password)), Show(ReadLineByLine(image, password)))
            << "round " << round << ": " << image.toHex().toStdString();
    }
}
