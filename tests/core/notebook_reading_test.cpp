// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a notebook line by line from pieces (ReadNotebook, NotebookStream) gives exactly what the
// reader of whole file images gave: the same verdict, folders and reasons for an early end, wherever the
// pieces of the file begin and end.
#include "core/key_stream.h"
#include "core/notebook_file.h"
#include "core/notebook_stream.h"
#include "core/text_encoding.h"
#include "notebook_reading_reference.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace zelvo::core;

namespace {

std::string Show(const Folders& folders) {
    std::string out;
    for (const Folder& f : folders)
        out += "[" + f.name.toStdString() + "]{" + f.text.toStdString() + "}";
    return out;
}

std::string Hex(QByteArrayView bytes) { return bytes.toByteArray().toHex().toStdString(); }

// The folders a sink is handed, in the order of the calls: every line inside a folder, every folder ended.
class RecordingSink final : public NotebookSink {
public:
    void beginFolder(QByteArrayView name) override {
        EXPECT_FALSE(m_open) << "a folder begins before the last one ended";
        m_open = true;
        folders.push_back(Folder{name.toByteArray(), {}});
    }
    void contentLine(QByteArrayView text) override {
        EXPECT_TRUE(m_open) << "a line outside a folder";
        folders.back().text += text.toByteArray() + "\r\n";
    }
    void endFolder() override {
        EXPECT_TRUE(m_open) << "a folder ends twice";
        m_open = false;
        Folder& f = folders.back();
        if (StoredFolderEncoding(f.name, f.text) == StoredEncoding::Cp1252)
            f = Folder{Cp1252ToUtf8(f.name), Cp1252ToUtf8(f.text)};
    }
    bool open() const { return m_open; }

    Folders folders;

private:
    bool m_open = false;
};

// A file image handed out in pieces of the given sizes (over and over), through one buffer as a file
// is read; with `failAfter`, the reading fails after that many pieces.
class Pieces final : public PieceSource {
public:
    Pieces(QByteArrayView image, std::vector<qsizetype> sizes, int failAfter = -1)
        : m_image(image), m_sizes(std::move(sizes)), m_failAfter(failAfter) {}
    std::optional<Piece> next(qsizetype keep) override {
        if (m_pieces++ == m_failAfter)
            return std::nullopt;
        m_buffer = m_buffer.mid(keep);
        const qsizetype take = std::min(m_sizes[std::size_t(m_pieces) % m_sizes.size()], m_image.size() - m_pos);
        m_buffer += m_image.sliced(m_pos, take).toByteArray();
        m_pos += take;
        return Piece{m_buffer.data(), m_buffer.size(), true, m_pos < m_image.size()};
    }

private:
    QByteArrayView m_image;
    std::vector<qsizetype> m_sizes;
    int m_failAfter;
    int m_pieces = 0;
    qsizetype m_pos = 0;
    QByteArray m_buffer;
};

const std::vector<std::vector<qsizetype>> kPieceSizes = {{1}, {2}, {3, 1}, {7}, {5, 1, 13}, {64}, {1 << 20}};

// Every way of reading `image` with `password` gives what the whole-image reader gave.
void ExpectSameReading(const QByteArray& image, QByteArrayView password) {
    const std::optional<DecodedNotebook> expected = reference::WholeImageUnlock(image, password);
    const auto same = [&](const Folders& folders, const DecodedNotebook& read, const std::string& how) {
        EXPECT_EQ(Show(folders), Show(expected->folders)) << how << ": " << Hex(image);
        EXPECT_EQ(read.strayEndOfFile, expected->strayEndOfFile) << how << ": " << Hex(image);
        EXPECT_EQ(read.textAfterEmptyFirstLine, expected->textAfterEmptyFirstLine) << how << ": " << Hex(image);
        EXPECT_EQ(read.damagedAtLine, expected->damagedAtLine) << how << ": " << Hex(image);
    };
    const std::optional<DecodedNotebook> whole = UnlockNotebook(image, password);
    ASSERT_EQ(whole.has_value(), expected.has_value()) << "whole image: " << Hex(image);
    if (expected)
        same(whole->folders, *whole, "whole image");
    for (const std::vector<qsizetype>& sizes : kPieceSizes) {
        Pieces pieces(image, sizes);
        RecordingSink sink;
        DecodedNotebook read;
        const std::string how = "pieces of " + std::to_string(sizes.front());
        const ReadingEnd end = ReadNotebook(pieces, password, &sink, read);
        ASSERT_EQ(end == ReadingEnd::Opened || end == ReadingEnd::Damaged, expected.has_value())
            << how << ": " << Hex(image);
        ASSERT_EQ(end == ReadingEnd::Damaged, expected && expected->damagedAtLine) << how << ": " << Hex(image);
        ASSERT_NE(end, ReadingEnd::ReadFailed);
        if (expected) {
            EXPECT_FALSE(sink.open()) << how;
            same(sink.folders, read, how);
        }
    }
}

QByteArray Encoded(const Folders& folders, QByteArrayView password) { return EncodeNotebook(folders, password); }

} // namespace

// The cases at the edges of the rules, each read with no password and with the one of the file.
TEST(NotebookReading, EdgesReadAsTheWholeImageReaderRead) {
    const QByteArray pw = "pw";
    const QByteArray written = Encoded({{"A", "one\r\ntwo\r\n"}, {"B", ""}, {"Caf\xc3\xa9", "\xe2\x82\xac\r\n"}}, pw);
    const QByteArray longLine = Encoded({{"Long", QByteArray(300, 'x') + "\r\n" + QByteArray(70, 'y')}}, pw);
    const std::vector<QByteArray> images = {
        "",
        "\x1a",
        "\x1a\x1a",
        "\x1ax",
        "\r\n",
        "\r",
        "\r\n\r\n",
        "\r\n [A]\r\n",              // text after an empty first line
        "\r\n  \t\r\n",              // only blanks after it
        "\r\n\x1a[A]",               // text only after the end-of-file mark
        "[A]\r\n a\r\n\r\n",         // the program's shape, plain
        "[A]\r\n a\r\n\r\n\x1a\x1a", // marks alone after the end
        "[A]\r\n a\x1a b",           // cut inside a line
        "[A]\r\n a\r\n\x1a[B]\r\n",
        "[A]\r\n a\r", // a CR at the very end
        "[A]\r\n a\r\r\n",
        "[A]\r\n a\n b\r\n\r\n", // an LF inside a line
        "[A]\n a\r\n\r\n",
        "[A]\r\n\ta\r\n\r\n",
        "[A]\r\n a\r\n",              // no trailing empty line
        "[A]\r\n a\r\n\r\n x\r\n",    // an empty line in the middle
        "[Caf\xe9]\r\n \xe9\r\n\r\n", // Windows-1252
        "[A]\r\n \x81\r\n\r\n",       // a byte Windows-1252 leaves undefined
        "[]\r\n\r\n",
        "[\xff]\r\n\r\n", // one empty folder whose name is no UTF-8
        written,
        QByteArray(written).insert(9, '\x1a'), // a mark inside an enciphered line
        QByteArray(written).insert(written.size() - 2, "\x1a\x1a"),
        QByteArray(written).insert(written.indexOf("\r\n") + 2, "\x1a junk"),
        written.first(written.size() - 2),
        written.first(written.size() - 1),
        QByteArray(written).replace(written.indexOf("\r\n"), 2, "\r"),
        longLine,
        Encoded({{"A", "a\r\n"}}, pw).replace(0, 1, "\x1f"), // a control byte in the first line
    };
    for (const QByteArray& image : images) {
        for (const QByteArrayView password : {QByteArrayView(), QByteArrayView(pw), QByteArrayView("other")})
            ExpectSameReading(image, password);
    }
}

// Random files: raw bytes rich in the bytes the rules look at, and files the program wrote, with and
// without a password, some cut or marked; each read with none, the right and a wrong password.
TEST(NotebookReading, RandomFilesReadAsTheWholeImageReaderRead) {
    std::mt19937 rng(1815);
    std::uniform_int_distribution<int> size(0, 200), pick(0, 23), byte(0, 255);
    const char special[] = {'\r', '\n', 26, '[', ']', ' ', '\t', '\r', '\n', ']', '\xe9', '\x81', '\xc3', '\xa9'};
    for (int round = 0; round < 600; ++round) {
        QByteArray image = round % 5 ? "[h]\r\n" : "";
        for (int i = size(rng); i > 0; --i) {
            const int p = pick(rng);
            image.append(p < int(sizeof special) ? special[p] : char(byte(rng)));
        }
        const QByteArray password = round % 3 == 0 ? QByteArray() : QByteArray::number(round);
        if (round % 2) {
            const std::optional<DecodedNotebook> plain = UnlockNotebook(image, {});
            image = EncodeNotebook(plain ? plain->folders : Folders{{"x", "y\r\n"}}, password);
            if (round % 8 == 1)
                image.chop(2);
            if (round % 8 == 3)
                image.insert(int(std::uniform_int_distribution<qsizetype>(0, image.size())(rng)),
                             round % 16 == 3 ? QByteArray("\x1a\x1a") : QByteArray("\x1a[Z]\r\n"));
        }
        for (const QByteArrayView tried : {QByteArrayView(), QByteArrayView(password), QByteArrayView("wrong")}) {
            ExpectSameReading(image, tried);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// Files of several pieces of the reading's buffer, with long lines and a byte from 0x80 up anywhere in
// some of them: what each folder holds, and whether it is read as UTF-8 or Windows-1252, does not
// depend on where its lines fall in the pieces.
TEST(NotebookReading, LargeFilesReadAsTheWholeImageReaderRead) {
    std::mt19937 rng(2412);
    const auto notebook = [&](const QByteArray& high, bool undefinedByte) {
        Folders folders(60);
        for (Folder& folder : folders) {
            folder.name = "F" + QByteArray::number(int(rng() % 1000));
            const bool marked = rng() % 3 == 0;
            for (int line = int(rng() % 80); line > 0; --line) {
                QByteArray text(int(rng() % 300), char('a' + rng() % 26));
                if (marked && !text.isEmpty() && rng() % 4 == 0)
                    text.replace(int(rng() % std::uint32_t(text.size())), 1, high);
                folder.text += text + "\r\n";
            }
        }
        if (undefinedByte)
            folders.back().text += "\x81\r\n"; // no text in any encoding: the plain reading is refused
        return folders;
    };
    const std::pair<QByteArray, bool> kinds[] = {{"\xc3\xa9", false}, {"\xe9", false}, {"\xe9", true}};
    for (const auto& [high, undefinedByte] : kinds) {
        for (const QByteArrayView password : {QByteArrayView(), QByteArrayView("pw")}) {
            const QByteArray image = Encoded(notebook(high, undefinedByte), password);
            for (const QByteArrayView tried : {QByteArrayView(), QByteArrayView("pw")}) {
                const std::optional<DecodedNotebook> expected = reference::WholeImageUnlock(image, tried);
                const std::optional<DecodedNotebook> read = UnlockNotebook(image, tried);
                ASSERT_EQ(read.has_value(), expected.has_value()) << Hex(high) << " " << password.size();
                if (!expected)
                    continue;
                ASSERT_EQ(read->folders.size(), expected->folders.size());
                for (std::size_t i = 0; i < read->folders.size(); ++i)
                    ASSERT_TRUE(read->folders[i] == expected->folders[i]) << "folder " << i << ", " << Hex(high);
            }
        }
    }
}

// A failed read ends the reading as such, whether before the first line or in the middle.
TEST(NotebookReading, AFailedReadIsNoVerdict) {
    const QByteArray image = Encoded({{"A", "one\r\ntwo\r\n"}, {"B", "three\r\n"}}, "pw");
    for (const int failAfter : {0, 1, 3, 7}) {
        Pieces pieces(image, {4}, failAfter);
        RecordingSink sink;
        DecodedNotebook read;
        EXPECT_EQ(ReadNotebook(pieces, "pw", &sink, read), ReadingEnd::ReadFailed) << failAfter;
    }
}

namespace {

class NotebookStreamTest : public testing::Test {
protected:
    QString write(const QByteArray& image) {
        const QString path = m_dir.filePath(QStringLiteral("n%1.zlv").arg(++m_files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
        return path;
    }
    QTemporaryDir m_dir;
    int m_files = 0;
};

} // namespace

// A file read through buffers of a few bytes (which grow for longer lines) and of the usual size gives
// what its whole image gives: whether it needs a password, and what each password opens.
TEST_F(NotebookStreamTest, ReadsWhatTheWholeImageGives) {
    std::mt19937 rng(77);
    std::vector<QByteArray> images = {
        "",
        "\r\n [A]\r\n",
        "[A]\r\n a\r\n\r\n",
        "[A]\r\n a\r\n",
        "[A]\r\n a\x1a[B]\r\n",
        "[A]\n a\n\x1a[B]\n",            // a text editor's LF line ends
        "\xEF\xBB\xBF[A]\r\n a\r\n\r\n", // and its byte-order mark
        "[Caf\xe9]\r\n \xe9\r\n\r\n",
        Encoded({{"A", "one\r\n" + QByteArray(5000, 'x') + "\r\n"}, {"B", ""}}, "pw"),
        Encoded({{"A", "one\r\n"}}, "pw") + "\x1a junk",
    };
    for (int round = 0; round < 40; ++round) {
        Folders folders(1 + rng() % 4);
        for (Folder& folder : folders) {
            folder.name = QByteArray::number(rng() % 1000);
            for (int line = int(rng() % 6); line > 0; --line)
                folder.text += QByteArray(int(rng() % 90), char('a' + rng() % 26)) + "\r\n";
        }
        images.push_back(Encoded(folders, round % 2 ? QByteArrayView("pw") : QByteArrayView()));
    }
    for (const QByteArray& image : images) {
        const QString path = write(image);
        for (const qsizetype buffer : {qsizetype(1), qsizetype(3), qsizetype(64), NotebookStream::kBufferBytes}) {
            NotebookStream stream(path, buffer);
            ASSERT_EQ(stream.status(), ReadStatus::Ok);
            EXPECT_EQ(stream.format(), NotebookFormat::Kind::Legacy);
            EXPECT_EQ(stream.needsPassword(), NeedsPassword(image)) << Hex(image);
            for (const QByteArrayView password : {QByteArrayView(), QByteArrayView("pw"), QByteArrayView("other")}) {
                const std::optional<DecodedNotebook> expected =
                    password.isEmpty() ? OpenPlain(image) : UnlockNotebook(image, password);
                RecordingSink sink;
                const ReadingEnd end = stream.read(password, sink);
                ASSERT_EQ(end == ReadingEnd::Opened || end == ReadingEnd::Damaged, expected.has_value())
                    << buffer << " " << Hex(image);
                ASSERT_EQ(end == ReadingEnd::Damaged, expected && expected->damagedAtLine)
                    << buffer << " " << Hex(image);
                if (expected) {
                    EXPECT_EQ(Show(sink.folders), Show(expected->folders)) << buffer << " " << Hex(image);
                    EXPECT_EQ(stream.notebook().unreadRest(), expected->unreadRest());
                }
            }
        }
    }
}

TEST_F(NotebookStreamTest, MissingAndUnopenableFiles) {
    EXPECT_EQ(NotebookStream(m_dir.filePath("none.zlv")).status(), ReadStatus::Missing);
    NotebookStream folder(m_dir.path());
    EXPECT_EQ(folder.status(), ReadStatus::CannotOpen);
    EXPECT_FALSE(folder.reason().isEmpty());
    RecordingSink sink;
    EXPECT_EQ(folder.read({}, sink), ReadingEnd::ReadFailed);
}
