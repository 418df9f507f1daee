// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_stream.h"
#include "core/notebook_file.h"
#include "core/text_encoding.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <random>

using namespace zelvo::core;

namespace {

// A literal with its embedded NUL bytes.
template <std::size_t N> QByteArray Raw(const char (&s)[N]) { return QByteArray(s, N - 1); }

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

// The folders a file image opens to; none (and a failure) when the password does not open it.
Folders Opened(QByteArrayView image, QByteArrayView password) {
    const std::optional<DecodedNotebook> notebook = UnlockNotebook(image, password);
    EXPECT_TRUE(notebook) << "does not open: " << image.toByteArray().toHex().toStdString();
    return notebook ? notebook->folders : Folders{};
}

} // namespace

TEST(NotebookFile, IdeasExampleIsFifteenBytes) {
    const QByteArray image = EncodeNotebook({{"Ideas", "a"}}, "");
    EXPECT_EQ(image, QByteArray::fromHex("5B49646561735D0D0A20610D0A0D0A"));
    EXPECT_EQ(Opened(image, ""), (Folders{{"Ideas", "a\r\n"}}));
}

TEST(NotebookFile, EmptyNotebookIsExactlyCrLf) {
    EXPECT_EQ(EncodeNotebook({}, ""), QByteArray("\r\n"));
    EXPECT_EQ(EncodeNotebook({}, "secret"), QByteArray("\r\n"));
    for (const QByteArray& image :
         {QByteArray(), QByteArray("\r\n"), QByteArray("\r\n[A]\r\n a\r\n\r\n"), QByteArray("\x1a[A]\r\n\r\n")}) {
        for (const QByteArrayView password : {QByteArrayView(), QByteArrayView("pw")})
            EXPECT_TRUE(Opened(image, password).empty()) << image.toStdString();
        EXPECT_FALSE(NeedsPassword(image));
    }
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
        EXPECT_EQ(NeedsPassword(image), !password.isEmpty()) << c.what;
        EXPECT_EQ(Show(Opened(image, password)), Show(c.readBack)) << c.what << " / " << password.toStdString();
        // Once read back, a notebook stays the same through further saves.
        EXPECT_EQ(Opened(EncodeNotebook(c.readBack, password), password), c.readBack) << c.what;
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
                      {{"t\tn", "a\tb\r\nc\x01\x1b"
                                "d\r\n"}},
                      {"[t        n]", " a        b", " c  d", ""},
                      {{"t        n", "a        b\r\nc  d\r\n"}}},
        RoundTripCase{"a CR LF CR LF", {{"F", "a\r\n\r\n"}}, {"[F]", " a", " ", ""}, {{"F", "a\r\n\r\n"}}},
        RoundTripCase{"lone CR ends a line, lone LF becomes a space",
                      {{"F", "a\rb\nc"}},
                      {"[F]", " a", " b c", ""},
                      {{"F", "a\r\nb c\r\n"}}},
        RoundTripCase{
            "UTF-8 kept", {{"Café", "naïve € 😀\r\n"}}, {"[Café]", " naïve € 😀", ""}, {{"Café", "naïve € 😀\r\n"}}}));

// Files that the program did not write, in UTF-8 or Windows-1252, as editors save text: all of them open
// without a password.
struct HandMadeCase {
    const char* what;
    QByteArray image;
    Folders folders;
    std::optional<qsizetype> strayEndOfFile = {};
    bool textAfterEmptyFirstLine = false;
};

class HandMadeFile : public testing::TestWithParam<HandMadeCase> {};

TEST_P(HandMadeFile, OpensWithoutPassword) {
    const HandMadeCase& c = GetParam();
    EXPECT_FALSE(NeedsPassword(c.image)) << c.what;
    const std::optional<DecodedNotebook> notebook = OpenPlain(c.image);
    ASSERT_TRUE(notebook) << c.what;
    EXPECT_EQ(Show(notebook->folders), Show(c.folders)) << c.what;
    EXPECT_EQ(notebook->strayEndOfFile, c.strayEndOfFile) << c.what;
    EXPECT_EQ(notebook->textAfterEmptyFirstLine, c.textAfterEmptyFirstLine) << c.what;
    EXPECT_EQ(notebook->unreadRest().has_value(), c.strayEndOfFile || c.textAfterEmptyFirstLine) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandMadeFile,
    testing::Values(
        HandMadeCase{"UTF-8", "[Café]\r\n naïve € 😀\r\n[Ж]\r\n\r\n", {{"Café", "naïve € 😀\r\n"}, {"Ж", ""}}},
        HandMadeCase{"Windows-1252 folder",
                     "[Caf\xe9]\r\n na\xefve \x80\r\n[Ok]\r\n \xc3\xa9\r\n\r\n",
                     {{"Café", "naïve €\r\n"}, {"Ok", "é\r\n"}}},
        HandMadeCase{"no trailing empty line keeps the last line", "[A]\r\n a\r\n b", {{"A", "a\r\nb\r\n"}}},
        HandMadeCase{"last line ended but no empty line", "[A]\r\n a\r\n", {{"A", "a\r\n"}}},
        HandMadeCase{"last header kept", "[A]\r\n a\r\n[B]", {{"A", "a\r\n"}, {"B", ""}}},
        HandMadeCase{"no trailing empty line, Windows-1252", "[\xc4]\r\n \xe4", {{"Ä", "ä\r\n"}}},
        HandMadeCase{"one empty folder, no trailing line, Windows-1252", "[Caf\xe9]", {{"Café", ""}}},
        HandMadeCase{"byte 26 at the end", Raw("[A]\r\n a\r\n\r\n\x1a"), {{"A", "a\r\n"}}},
        HandMadeCase{"bytes 26 at the end", Raw("[A]\r\n a\x1a\x1a\x1a"), {{"A", "a\r\n"}}},
        HandMadeCase{"byte 26 with bytes after it", Raw("[A]\r\n a\x1a b\r\n\r\n"), {{"A", "a\r\n"}}, 7},
        HandMadeCase{"byte 26 between folders", Raw("[A]\r\n a\r\n\x1a[B]\r\n b\r\n\r\n"), {{"A", "a\r\n"}}, 9},
        HandMadeCase{"empty first line with folders after it", "\r\n[A]\r\n a\r\n\r\n", {}, {}, true},
        HandMadeCase{"empty first line, blank lines after it", "\r\n\r\n \r\n\t\r\n", {}},
        HandMadeCase{"extra empty lines become empty text lines", "[A]\r\n a\r\n\r\n\r\n", {{"A", "a\r\n\r\n"}}},
        HandMadeCase{"empty line between folders", "[A]\r\n a\r\n\r\n[B]\r\n\r\n", {{"A", "a\r\n\r\n"}, {"B", ""}}},
        HandMadeCase{"lone CR and LF CR line ends", "[A]\r a\n\r b\r\r\n", {{"A", "a\n\r\nb\r\n"}}},
        HandMadeCase{"TAB-indented lines", "[A]\r\n\tone\r\n\ttwo\r\n\r\n", {{"A", "one\r\ntwo\r\n"}}},
        HandMadeCase{"line of one character, no trailing line", "[A]\r\n a\r\nx\r\n", {{"A", "a\r\n\r\n"}}},
        HandMadeCase{"LF line ends alone", "[A]\n one\n two\n[B]\n", {{"A", "one\r\ntwo\r\n"}, {"B", ""}}},
        HandMadeCase{"a byte-order mark", "\xEF\xBB\xBF[A]\r\n a\r\n\r\n", {{"A", "a\r\n"}}},
        HandMadeCase{"a byte-order mark, LF line ends and a byte 26 counted in the file",
                     Raw("\xEF\xBB\xBF[A]\n a\n\x1a[B]\n"),
                     {{"A", "a\r\n"}},
                     10}));

TEST(NotebookFile, LineReader) {
    LineReader reader("a\rb\nc\r\n\r\nd");
    std::vector<QByteArray> lines;
    while (!reader.atEnd())
        lines.push_back(reader.readLine());
    EXPECT_EQ(lines, (std::vector<QByteArray>{"a", "b\nc", "", "d"}));
    EXPECT_TRUE(reader.readLine().isEmpty());
    EXPECT_EQ(FirstLine("abc"), QByteArray("abc"));
    EXPECT_EQ(FirstLine(""), QByteArray());

    // Each line with how it ended and whether it holds a control byte; over a piece that more bytes
    // follow, a line whose end is not in the piece yet (after a CR, an LF may still come) is not handed out.
    using End = LineReader::End;
    struct Case {
        QByteArrayView bytes;
        bool more;
        const char* text; // nullptr: no line
        End end;
        bool controlBytes;
        qsizetype next; // where the reader stands after it
    };
    const Case cases[] = {
        {"ab\r\ncd", false, "ab", End::CrLf, false, 4},   {"ab\rcd", false, "ab", End::Cr, false, 3},
        {"ab", false, "ab", End::None, false, 2},         {"a\tb\nc\r\n", false, "a\tb\nc", End::CrLf, true, 7},
        {"ab\x1a\r\n", false, "ab", End::None, false, 2}, {"\x1a", false, nullptr, End::None, false, 0},
        {"", false, nullptr, End::None, false, 0},        {"ab\r\n", true, "ab", End::CrLf, false, 4},
        {"ab\rc", true, "ab", End::Cr, false, 3},         {"ab\r", true, nullptr, End::None, false, 0},
        {"ab", true, nullptr, End::None, false, 0},       {"ab\x1a", true, "ab", End::None, false, 2},
    };
    for (const Case& c : cases) {
        LineReader piece(c.bytes, c.more);
        const std::optional<LineReader::Line> line = piece.next();
        const std::string what = c.bytes.toByteArray().toHex().toStdString() + (c.more ? " (more)" : "");
        ASSERT_EQ(line.has_value(), c.text != nullptr) << what;
        EXPECT_EQ(piece.position(), c.next) << what;
        if (!line)
            continue;
        EXPECT_EQ(line->text, QByteArrayView(c.text)) << what;
        EXPECT_EQ(line->end, c.end) << what;
        EXPECT_EQ(line->controlBytes, c.controlBytes) << what;
    }
}

// Files in the shape the program writes enciphered files in whose plain reading is no notebook of
// text: only a password can open them.
TEST(NotebookFile, PlainOrEnciphered) {
    struct Case {
        const char* what;
        QByteArray image;
        bool needs;
    };
    const std::vector<Case> cases = {
        {"empty", "", false},
        {"empty notebook", "\r\n", false},
        {"program-written", "[A]\r\n a\r\n\r\n", false},
        {"two headers", "[A]\r\n[B]\r\n\r\n", false},
        {"one empty folder", "[A]\r\n\r\n", false},
        {"one empty folder, UTF-8 name", "[Café]\r\n\r\n", false},
        {"no header first", "abc\r\n", true},
        {"second line no content line", "[A]\r\nxyz\r\n\r\n", true},
        {"third line no content line", "[A]\r\n a\r\nxyz\r\n\r\n", true},
        {"a byte Windows-1252 leaves undefined", "[A]\r\n a\x81\r\n\r\n", true},
        {"one empty folder, name no UTF-8", "[\xe7\xdd\xa6W]\r\n\r\n", true},
        {"the same name with a content line", "[\xe7\xdd\xa6W]\r\n a\r\n\r\n", false},
        {"LF line ends, and a CR: one line", "[A]\n a\r\n\r\n", true},
        {"a byte-order mark before no notebook",
         "\xEF\xBB\xBF"
         "abc\r\n",
         true},
        {"a byte-order mark before an enciphered notebook", "\xEF\xBB\xBF" + EncodeNotebook({{"A", "a\r\n"}}, "pw"),
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeedsPassword(c.image), c.needs) << c.what;

    // Enciphered notebooks whose first lines read as a notebook without a password: the first line as a
    // header and, but for the one-line one, the second as a content line (passwords found by search).
    struct Enciphered {
        Folders folders;
        QByteArray password;
    };
    for (const Enciphered& e : std::vector<Enciphered>{
             {{{"Plans", "buy milk\r\ncall Anna\r\n"}}, "pw11996174"},             // the third line tells
             {{{"Travel 2027", "Lisbon, Porto and the coast\r\n"}}, "pw74839931"}, // the folder's text tells
             {{{"Diary", ""}}, "pw72130"},                                         // the name tells
         }) {
        const QByteArray image = EncodeNotebook(e.folders, e.password);
        const std::vector<QByteArray> lines = PlainLines(image, {});
        ASSERT_TRUE(IsFolderHeader(lines.at(0)));
        ASSERT_TRUE(lines.size() == 2 || lines.at(1).startsWith(' '));
        EXPECT_TRUE(NeedsPassword(image)) << e.password.toStdString();
        EXPECT_FALSE(UnlockNotebook(image, {}));
        EXPECT_EQ(Opened(image, e.password), e.folders);
    }
}

// A password opens a notebook only when the whole file deciphers to what the program writes.
TEST(NotebookFile, UnlockChecksTheWholeFile) {
    const Folders folders{{"Ideas", "first\r\nsecond\r\n"}, {"More", "x\r\n"}};
    const QByteArray image = EncodeNotebook(folders, "right");
    EXPECT_EQ(Opened(image, "right"), folders);
    for (const QByteArrayView wrong : {"Right", "", "wrong27752"})
        EXPECT_FALSE(UnlockNotebook(image, wrong)) << wrong.toByteArray().toStdString();
    // That wrong password deciphers the first line to a header, which was all it took once.
    ASSERT_TRUE(IsFolderHeader(PlainLines(image, "wrong27752").at(0)));

    // The right password on a file that is not as the program wrote it: refused, or, past its five
    // lines, damaged after them.
    const qsizetype second = image.indexOf("\r\n") + 2;
    struct Damage {
        const char* what;
        QByteArray bytes;
        std::optional<qsizetype> damagedAtLine;
    };
    const std::vector<Damage> damaged = {
        {"no trailing empty line", image.chopped(2), 6},
        {"bytes after the trailing line", image + "x", 6},
        {"an empty line after the trailing one", image + "\r\n", 6},
        {"a line ended by CR alone", QByteArray(image).remove(second - 1, 1), {}},
        {"an empty line in the middle", QByteArray(image).insert(second, "\r\n"), {}},
        {"a control byte in a line", QByteArray(image).replace(second, 1, "\t"), {}},
        {"a byte 26 in the first line", QByteArray(image).replace(3, 1, "\x1a"), {}},
        {"the second line changed", QByteArray(image).replace(second, 1, image.mid(second, 1) == "a" ? "b" : "a"), {}},
    };
    for (const Damage& d : damaged) {
        const std::optional<DecodedNotebook> read = UnlockNotebook(d.bytes, "right");
        EXPECT_EQ(read.has_value(), d.damagedAtLine.has_value()) << d.what;
        if (read) {
            EXPECT_EQ(read->damagedAtLine, d.damagedAtLine) << d.what;
            EXPECT_EQ(read->folders, folders) << d.what;
        }
    }

    // A stray byte 26 ends the reading where it stands; the file up to it is checked and read (the piece
    // of a line before it, deciphered, is the first character of " second").
    const qsizetype third = image.indexOf("\r\n", second) + 2;
    const std::vector<std::pair<qsizetype, Folders>> cuts = {
        {third, {{"Ideas", "first\r\n"}}},
        {third + 1, {{"Ideas", "first\r\n\r\n"}}},
        {image.size() - 2, folders},
        {image.size(), folders},
    };
    for (const auto& [at, read] : cuts) {
        const std::optional<DecodedNotebook> cut = UnlockNotebook(QByteArray(image).insert(at, "\x1a[More]"), "right");
        ASSERT_TRUE(cut) << at;
        EXPECT_EQ(cut->strayEndOfFile, std::optional<qsizetype>(at));
        EXPECT_EQ(cut->folders, read) << at;
    }
}

// A notebook of nine lines and the damages a file may come to: the right password reads the lines
// before the damage, and names its line once five lines or more deciphered right before it; with fewer,
// and with a wrong password, the file does not open.
struct DamageCase {
    const char* what;
    // The damaged image from the whole one; start[n] is the offset of line n (from 1; 10 is the trailing line).
    std::function<QByteArray(QByteArray image, const std::vector<qsizetype>& start)> damage;
    std::optional<qsizetype> damagedAtLine; // nothing: refused
    qsizetype linesRead = 0;                // the lines before the damage, read as they were written
    QByteArray garbledAfter =
        {}; // when set, the last line read deciphers right only this far into the last folder's text
    friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.what; }
};

class DamagedNotebook : public testing::TestWithParam<DamageCase> {
protected:
    const Folders m_folders{{"Ideas", "one\r\ntwo\r\nthree\r\n"}, {"Plans", "four\r\nfive\r\n"}, {"Last", "six\r\n"}};
};

TEST_P(DamagedNotebook, ReadsTheLinesBeforeTheDamage) {
    const DamageCase& c = GetParam();
    const QByteArray image = EncodeNotebook(m_folders, "right");
    const QByteArray plain = EncodeNotebook(m_folders, {}); // the same lines, of the same lengths
    std::vector<qsizetype> start{0, 0};
    for (qsizetype at = image.indexOf("\r\n"); at >= 0; at = image.indexOf("\r\n", at + 2))
        start.push_back(at + 2);
    ASSERT_EQ(start.size(), 12u); // and start[11], the end
    const QByteArray bytes = c.damage(image, start);

    EXPECT_TRUE(NeedsPassword(bytes)) << c.what;
    EXPECT_FALSE(UnlockNotebook(bytes, "wrong")) << c.what;
    EXPECT_FALSE(UnlockNotebook(bytes, "righT")) << c.what;
    const std::optional<DecodedNotebook> read = UnlockNotebook(bytes, "right");
    ASSERT_EQ(read.has_value(), c.damagedAtLine.has_value()) << c.what;
    if (!read)
        return;
    EXPECT_EQ(read->damagedAtLine, c.damagedAtLine) << c.what;
    EXPECT_EQ(read->unreadRest(), QStringLiteral("it is damaged at line %1").arg(*c.damagedAtLine)) << c.what;
    const Folders before =
        UnlockNotebook(plain.first(start[std::size_t(c.linesRead) + 1]) + "\r\n", {}).value().folders;
    if (c.garbledAfter.isEmpty()) {
        EXPECT_EQ(Show(read->folders), Show(before)) << c.what;
    } else {
        ASSERT_EQ(read->folders.size(), before.size()) << c.what;
        EXPECT_EQ(Show({read->folders.begin(), read->folders.end() - 1}), Show({before.begin(), before.end() - 1}));
        EXPECT_TRUE(read->folders.back().text.startsWith(c.garbledAfter)) << Show(read->folders);
        EXPECT_NE(read->folders.back().text, before.back().text);
    }
}

namespace {

QByteArray Cut(QByteArray image, qsizetype at) { return image.first(at); }
// The byte at `at` changed to another one of 32..255.
QByteArray Changed(QByteArray image, qsizetype at) {
    image[at] = char(static_cast<unsigned char>(image[at]) == 255 ? 254 : image[at] + 1);
    return image;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedNotebook,
    testing::Values(
        DamageCase{"cut inside line 7", [](QByteArray i, const auto& s) { return Cut(i, s[7] + 3); }, 7, 6},
        DamageCase{"cut at the end of line 7", [](QByteArray i, const auto& s) { return Cut(i, s[8]); }, 8, 7},
        DamageCase{"cut before the trailing line", [](QByteArray i, const auto& s) { return Cut(i, s[10]); }, 10, 9},
        DamageCase{"cut inside the trailing line", [](QByteArray i, const auto& s) { return Cut(i, s[10] + 1); }, 10,
                   9},
        DamageCase{"bytes after the trailing line", [](QByteArray i, const auto&) { return i + "x\r\n"; }, 10, 9},
        DamageCase{"line 6 ended by CR alone", [](QByteArray i, const auto& s) { return i.remove(s[7] - 1, 1); }, 6, 5},
        DamageCase{"the CR of line 8 lost", [](QByteArray i, const auto& s) { return i.remove(s[9] - 2, 1); }, 8, 7},
        DamageCase{"the line end of header 8 lost", [](QByteArray i, const auto& s) { return i.remove(s[9] - 2, 2); },
                   8, 7},
        DamageCase{"the first byte of line 7 changed", [](QByteArray i, const auto& s) { return Changed(i, s[7]); }, 7,
                   6},
        DamageCase{"a control byte inside line 6",
                   [](QByteArray i, const auto& s) { return i.replace(s[6] + 2, 1, "\x01"); }, 6, 5},
        DamageCase{"a byte inserted into line 7", [](QByteArray i, const auto& s) { return i.insert(s[7] + 2, 'Q'); },
                   8, 7, "four\r\nf"},
        DamageCase{"cut at the end of line 5: five lines read",
                   [](QByteArray i, const auto& s) { return Cut(i, s[6]); }, 6, 5},
        DamageCase{"cut at the end of line 4: too few lines to tell",
                   [](QByteArray i, const auto& s) { return Cut(i, s[5]); }, std::nullopt},
        DamageCase{"cut inside line 5", [](QByteArray i, const auto& s) { return Cut(i, s[5] + 2); }, std::nullopt},
        DamageCase{"the first byte of line 3 changed", [](QByteArray i, const auto& s) { return Changed(i, s[3]); },
                   std::nullopt}));

TEST(NotebookFile, RandomNotebooksRoundTrip) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> folderCount(0, 6), lineCount(0, 8), length(0, 40), pwLength(0, 32), byte(0, 255),
        charPick(0, 9);
    const auto randomLine = [&] {
        QString s;
        for (int i = length(rng); i > 0; --i) {
            switch (charPick(rng)) {
            case 0:
                s += QChar(0x20AC);
                break;
            case 1:
                s += QString::fromUcs4(U"\U0001F600");
                break;
            case 2:
                s += QChar(0xE9);
                break;
            case 3:
                s += QLatin1Char('[');
                break;
            case 4:
                s += QLatin1Char(']');
                break;
            default:
                s += QChar(u' ' + char16_t(rng() % 95));
                break;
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
        ASSERT_EQ(NeedsPassword(image), !password.isEmpty() && !folders.empty()) << "round " << round;
        ASSERT_EQ(Opened(image, password), folders) << "round " << round;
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
    EXPECT_EQ(Opened(image.bytes, "pw"), folders);

    // Large enough to need more than one read.
    Folders big{{"Big", QByteArray(300 * 1024, 'x') + "\r\n"}};
    ASSERT_FALSE(WriteNotebookFile(path, big, ""));
    EXPECT_EQ(Opened(ReadNotebookFile(path).bytes, ""), big);

    // Written in several pieces (one line longer than a piece among them), enciphered across them: the
    // file is the image EncodeNotebook makes.
    Folders pieces;
    for (int i = 0; i < 40; ++i)
        pieces.push_back({"F" + QByteArray::number(i), QByteArray("line\ttabbed\r\n").repeated(20000 + i)});
    pieces.push_back({"Long", QByteArray(5 << 20, 'y') + "\r\n"});
    ASSERT_FALSE(WriteNotebookFile(path, pieces, "pw"));
    EXPECT_EQ(ReadNotebookFile(path).bytes, EncodeNotebook(pieces, "pw"));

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
        const std::optional<DecodedNotebook> notebook = UnlockNotebook(image, password);
        if (!notebook)
            continue;
        for (const Folder& folder : notebook->folders) {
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
        if (StoredFolderEncoding(f.name, f.text) == StoredEncoding::Cp1252)
            f = Folder{Cp1252ToUtf8(f.name), Cp1252ToUtf8(f.text)};
    }
    return folders;
}

// The reader works on the whole image at once; what it opens must read exactly as the rules read it
// line by line, with and without a password, whatever the file holds.
TEST(NotebookFile, ReadsWhatTheLineByLineRulesRead) {
    std::mt19937 rng(4711);
    std::uniform_int_distribution<int> size(0, 300), pick(0, 19), byte(0, 255);
    const char special[] = {'\r', '\n', 26, '[', ']', ' ', '\t', '\r', '\n', ']'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray image = "[h]\r\n"; // a header first, so that the plain reading opens most of them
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
        const std::optional<DecodedNotebook> notebook = UnlockNotebook(image, password);
        if (round % 4 == 3) {
            ASSERT_TRUE(notebook) << "round " << round << ": what the program wrote opens";
        }
        if (notebook) {
            ASSERT_EQ(Show(notebook->folders), Show(ReadLineByLine(image, password)))
                << "round " << round << ": " << image.toHex().toStdString();
        }
    }
}

// A million, but a tenth of them under the sanitizers, which look for memory faults, not rare chances.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kRandomNotebooks = 100'000;
#else
constexpr int kRandomNotebooks = 1'000'000;
#endif

// Random notebooks, each enciphered with a random password: none of two lines or more reads as plain,
// and another random password opens none, nor takes it, whole or cut short, for a damaged notebook. The first-line test
// that the unlock once was is counted beside it: the sample holds the cases that fooled it. (The plain reading's first
// line is a header about as often; PlainOrEnciphered holds such cases found by search.)
TEST(NotebookFile, MillionRandomPasswordsAndNotebooks) {
    std::mt19937_64 rng(20261222);
    const std::array<QByteArrayView, 12> pieces = {"a", "e", " ", "[", "]", "x", "é", "€", "😀", "Zz", "1", "."};
    const auto randomText = [&](int count) {
        QByteArray text;
        for (std::uint64_t r = rng(); count > 0; --count, r >>= 4)
            text += pieces[r % 16 % pieces.size()];
        return text;
    };
    const auto randomPassword = [&] {
        QByteArray password(1 + int(rng() % kMaxPasswordBytes), Qt::Uninitialized);
        for (char& c : password)
            c = char(rng());
        return password;
    };
    int readAsPlain = 0, plainFirstLineHeader = 0, openedByOther = 0, otherFirstLineHeader = 0, roundTrips = 0;
    int damagedByOther = 0, cutDamaged = 0;
    for (int round = 0; round < kRandomNotebooks; ++round) {
        const std::uint64_t shape = rng();
        Folders folders(1 + shape % 3);
        int lines = 0;
        for (std::size_t f = 0; f < folders.size(); ++f) {
            folders[f].name = randomText(int(shape >> (8 + 8 * f)) % 7);
            const int contentLines = int(shape >> (12 + 8 * f)) % 4;
            for (int l = 0; l < contentLines; ++l)
                folders[f].text += randomText(int(rng() % 9)) + "\r\n";
            lines += 1 + contentLines;
        }
        const QByteArray password = randomPassword();
        const QByteArray other = randomPassword();
        const QByteArray image = EncodeNotebook(folders, password);

        QByteArray first = FirstLine(image);
        plainFirstLineHeader += IsFolderHeader(first);
        KeyStream stream;
        stream.ComputeRandSeed(other);
        stream.Crypt(first, false);
        otherFirstLineHeader += other != password && IsFolderHeader(first);
        if (lines >= 2) {
            readAsPlain += !NeedsPassword(image);
            openedByOther += other != password && UnlockNotebook(image, other).has_value();
            const QByteArray cut = image.first(qsizetype(rng() % std::uint64_t(image.size())));
            const std::optional<DecodedNotebook> cutByOther = UnlockNotebook(cut, other);
            damagedByOther += other != password && cutByOther && cutByOther->damagedAtLine;
            if (round % 8 == 0) {
                const std::optional<DecodedNotebook> cutRead = UnlockNotebook(cut, password);
                cutDamaged += cutRead && cutRead->damagedAtLine;
            }
        }
        if (round % 8 == 0) {
            ASSERT_EQ(Opened(image, password), folders) << "round " << round;
            ++roundTrips;
        }
    }
    std::printf("%d notebooks: %d read as plain (%d first lines look plain); %d opened by another password "
                "(the first-line test: %d); %d read back; cut short: %d damaged for another password, %d for the "
                "right one of %d\n",
                kRandomNotebooks, readAsPlain, plainFirstLineHeader, openedByOther, otherFirstLineHeader, roundTrips,
                damagedByOther, cutDamaged, roundTrips);
    EXPECT_EQ(readAsPlain, 0);
    EXPECT_EQ(openedByOther, 0);
    EXPECT_EQ(damagedByOther, 0);
    EXPECT_GT(cutDamaged, 0);
    EXPECT_GT(otherFirstLineHeader, 0);
}
