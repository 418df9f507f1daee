// SPDX-License-Identifier: GPL-3.0-or-later
// Reading an enciphered notebook in blocks on several threads (ReadInBlocks) hands out exactly the lines
// the usual reading hands out, wherever the blocks begin and end, and it never takes a file that the
// usual reading does not open whole with the same folders.
#include "core/key_stream.h"
#include "core/notebook_blocks.h"
#include "core/notebook_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace zelvo::core;

namespace {

constexpr QByteArrayView kPassword = "blocks and lines";

std::string Show(const Folders& folders) {
    std::string out;
    for (const Folder& f : folders)
        out += "[" + f.name.toStdString() + "]{" + f.text.toStdString() + "}";
    return out;
}

// The lines of each block, and the blocks in the order they are handed on: the folders as stored bytes.
class Recording {
public:
    class Block final : public BlockSink {
    public:
        explicit Block(Recording& recording) : m_recording(recording) {}
        void begin(bool startsFile) override {
            m_lines.clear();
            m_startsFile = startsFile;
        }
        void beginFolder(QByteArrayView name) override { m_lines.emplace_back(true, name.toByteArray()); }
        void contentLine(QByteArrayView text) override { m_lines.emplace_back(false, text.toByteArray()); }
        bool handOn() override {
            EXPECT_EQ(m_startsFile, m_recording.m_handed == 0);
            ++m_recording.m_handed;
            for (const auto& [header, bytes] : m_lines) {
                if (header)
                    m_recording.folders.push_back({bytes, {}});
                else if (!m_recording.folders.empty())
                    m_recording.folders.back().text += bytes + "\r\n";
                else
                    ADD_FAILURE() << "a content line before the first header";
            }
            return m_recording.m_handed != m_recording.m_stopAfter;
        }

    private:
        Recording& m_recording;
        std::vector<std::pair<bool, QByteArray>> m_lines;
        bool m_startsFile = false;
    };

    explicit Recording(int stopAfter = -1) : m_stopAfter(stopAfter) {}
    std::unique_ptr<BlockSink> make() { return std::make_unique<Block>(*this); }

    Folders folders;

private:
    int m_handed = 0;
    int m_stopAfter;
};

// The folders the usual reading hands out, as stored bytes.
class RawSink final : public NotebookSink {
public:
    void beginFolder(QByteArrayView name) override { folders.push_back({name.toByteArray(), {}}); }
    void contentLine(QByteArrayView text) override { folders.back().text += text.toByteArray() + "\r\n"; }
    void endFolder() override {}
    Folders folders;
};

// A file of these lines, each enciphered as the program enciphers lines, ended by CR LF, then the
// trailing empty line: for shapes the program does not write.
QByteArray Enciphered(const std::vector<QByteArray>& lines) {
    KeyStream stream;
    stream.ComputeRandSeed(kPassword);
    QByteArray image;
    for (QByteArray line : lines) {
        stream.Crypt(line, true);
        image += line + "\r\n";
    }
    return image + "\r\n";
}

class NotebookBlocks : public ::testing::Test {
protected:
    BlockReading readInBlocks(const QByteArray& image, Recording& recording, int threads, qsizetype blockBytes,
                              QByteArrayView password = kPassword) {
        const QString path = m_dir.filePath(QStringLiteral("n.zlv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(image);
        file.close();
        const FileReader reader(path, kMaxNotebookBytes);
        return ReadInBlocks(
            reader, password, [&] { return recording.make(); }, threads, blockBytes);
    }

    QTemporaryDir m_dir;
};

// Folders of the bytes that matter to the reading: brackets, quotes, spaces, bytes of Windows-1252 and of
// UTF-8, empty lines and names, lines longer than the blocks.
Folders RandomFolders(std::mt19937& random) {
    const char pool[] = "ab []\"\\\xe9\xc3\xa9\x80~";
    const auto text = [&](int longest) {
        QByteArray bytes;
        const int size = std::uniform_int_distribution<int>(0, longest)(random);
        while (bytes.size() < size)
            bytes += pool[std::uniform_int_distribution<int>(0, int(sizeof pool) - 2)(random)];
        return bytes;
    };
    Folders folders(std::size_t(std::uniform_int_distribution<int>(1, 6)(random)));
    for (Folder& folder : folders) {
        folder.name = text(12);
        const int lines = std::uniform_int_distribution<int>(0, 12)(random);
        for (int i = 0; i < lines; ++i)
            folder.text += text(i == 5 ? 3000 : 90) + "\r\n";
    }
    return folders;
}

} // namespace

// Notebooks as the program writes them read whole, to the folders written, for blocks of every size
// from two bytes up (most blocks then hold one line or a piece of one) and for one thread or several.
TEST_F(NotebookBlocks, ReadsWrittenNotebooksAsTheirFolders) {
    std::vector<Folders> cases = {
        {{"One", ""}},
        {{"", " \r\n\r\n"}, {"[x]", "]\r\n[\r\n"}},
        {{"Long", QByteArray(200000, 'q') + "\r\n" + QByteArray(70000, '"') + "\r\n"}, {"After", "z\r\n"}},
    };
    std::mt19937 random(18);
    for (int i = 0; i < 40; ++i)
        cases.push_back(RandomFolders(random));
    for (const Folders& folders : cases) {
        const QByteArray image = EncodeNotebook(folders, kPassword);
        for (const auto& [threads, blockBytes] :
             std::vector<std::pair<int, qsizetype>>{{1, 2}, {3, 7}, {3, 100}, {4, 4096}, {2, 1 << 20}}) {
            Recording recording;
            ASSERT_EQ(readInBlocks(image, recording, threads, blockBytes), BlockReading::Whole)
                << Show(folders) << " threads " << threads << " blocks of " << blockBytes;
            EXPECT_EQ(Show(recording.folders), Show(folders)) << threads << " " << blockBytes;
        }
    }
}

// A file the reading in blocks does not take stops it: a wrong password, no password, a plain file,
// damage anywhere, a byte 26, a file cut short or with more after its end, line ends the program does
// not write. And whatever it takes is what the usual reading opens whole, to the same lines: checked
// over every single-byte change of a small notebook and over random damage to larger ones.
TEST_F(NotebookBlocks, TakesOnlyWhatTheUsualReadingOpensWhole) {
    const Folders folders = {{"First", "one\r\ntwo\r\n"}, {"Second", "three\r\n"}, {"Third", ""}};
    const QByteArray image = EncodeNotebook(folders, kPassword);
    const qsizetype second = image.indexOf("\r\n") + 2;
    const auto changed = [&](qsizetype at, char byte) {
        QByteArray bytes = image;
        bytes[at] = byte;
        return bytes;
    };
    const std::vector<std::pair<QByteArray, QByteArray>> stops = {
        {image, "wrong password"},
        {EncodeNotebook(folders, {}), {}},
        {image.first(image.size() - 2), kPassword.toByteArray()},
        {image.first(image.size() - 5), kPassword.toByteArray()},
        {image + "x", kPassword.toByteArray()},
        {image + "\r\n", kPassword.toByteArray()},
        {image.left(second) + "\r\n" + image.mid(second), kPassword.toByteArray()},
        {image.left(second) + '\x1a' + image.mid(second), kPassword.toByteArray()},
        {changed(second - 1, ' '), kPassword.toByteArray()},
        {changed(second - 2, '\n'), kPassword.toByteArray()},
        {changed(second + 3, '\t'), kPassword.toByteArray()},
        {"\r\n", kPassword.toByteArray()},
        {QByteArray(100, '\r') + "\r\n", kPassword.toByteArray()},
        {"[\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\n" + image, kPassword.toByteArray()},
        {Enciphered({" a content line first", "[A]", " a"}), kPassword.toByteArray()},
        {Enciphered({"[A]", "neither header nor content"}), kPassword.toByteArray()},
        {{}, kPassword.toByteArray()},
    };
    for (const auto& [bytes, password] : stops) {
        Recording recording;
        EXPECT_NE(readInBlocks(bytes, recording, 2, 8, password), BlockReading::Whole)
            << bytes.toHex().toStdString() << " " << password.toStdString();
    }
    // Whatever is taken opens whole, to the same lines.
    const auto expectTakenOnlyWhenWhole = [&](const QByteArray& bytes, int threads, qsizetype blockBytes) {
        Recording recording;
        if (readInBlocks(bytes, recording, threads, blockBytes) != BlockReading::Whole)
            return false;
        RawSink usual;
        DecodedNotebook notebook;
        EXPECT_EQ(ReadNotebook(bytes, kPassword, &usual, notebook), ReadingEnd::Opened) << bytes.toHex().toStdString();
        EXPECT_FALSE(notebook.unreadRest());
        EXPECT_EQ(Show(recording.folders), Show(usual.folders));
        return true;
    };
    int taken = 0;
    for (qsizetype at = 0; at < image.size(); ++at) {
        for (const char byte : {'\r', '\n', '\x1a', ' ', '[', ']', '\x7f', '\xff'})
            taken += expectTakenOnlyWhenWhole(changed(at, byte), 1 + int(at % 3), 1 + at % 11);
    }
    EXPECT_GT(taken, 0) << "some changes of a letter still read as a notebook";
    std::mt19937 random(26);
    for (int round = 0; round < 150; ++round) {
        QByteArray bytes = EncodeNotebook(RandomFolders(random), kPassword);
        const int changes = std::uniform_int_distribution<int>(1, 3)(random);
        for (int i = 0; i < changes; ++i) {
            const auto at = std::uniform_int_distribution<qsizetype>(0, bytes.size() - 1)(random);
            const char pool[] = "\r\n\x1a []a\x80";
            const char byte = pool[std::uniform_int_distribution<int>(0, int(sizeof pool) - 2)(random)];
            if (round % 3 == 0)
                bytes.insert(at, byte);
            else if (round % 3 == 1)
                bytes.remove(at, 1);
            else
                bytes[at] = byte;
        }
        expectTakenOnlyWhenWhole(bytes, 1 + round % 4, std::uniform_int_distribution<qsizetype>(2, 300)(random));
    }
}

// A sink that stops the reading stops it there: the blocks after it are not handed on.
TEST_F(NotebookBlocks, ASinkStopsTheReading) {
    Folders folders;
    for (int i = 0; i < 50; ++i)
        folders.push_back({"F" + QByteArray::number(i), QByteArray(40, 'a') + "\r\n"});
    const QByteArray image = EncodeNotebook(folders, kPassword);
    Recording recording(3);
    EXPECT_EQ(readInBlocks(image, recording, 3, 64), BlockReading::Stopped);
    ASSERT_FALSE(recording.folders.empty());
    ASSERT_LT(recording.folders.size(), folders.size());
    // The last folder handed out may go on in the blocks that were not.
    const auto whole = qsizetype(recording.folders.size()) - 1;
    EXPECT_EQ(Show(Folders(recording.folders.begin(), recording.folders.begin() + whole)),
              Show(Folders(folders.begin(), folders.begin() + whole)));
    EXPECT_EQ(recording.folders.back().name, folders[std::size_t(whole)].name);
}
