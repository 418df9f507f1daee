// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_export.h"
#include "cli/name_list.h"
#include "core/notebook_stream.h"
#include "core/text_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

using namespace zelvo;

namespace {

// What QJsonDocument writes for the same folders, converted for display first.
QByteArray Reference(const core::Folders& folders) {
    QJsonArray list;
    for (const core::Folder& folder : folders)
        list.append(QJsonObject{{QStringLiteral("name"), core::NameToDisplay(folder.name)},
                                {QStringLiteral("text"), core::StoredToDisplay(folder.text)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("folders"), list}}).toJson(QJsonDocument::Indented);
}

QByteArray Exported(const core::Folders& folders) {
    QByteArray out;
    cli::ExportJson(folders, [&](QByteArrayView piece) { out.append(piece); });
    return out;
}

} // namespace

// The one-pass writer writes what QJsonDocument writes, byte for byte: every byte that JSON escapes,
// every kind of line end, multi-byte characters, runs longer than the writer's pieces.
TEST(JsonExport, WritesWhatQJsonDocumentWrites) {
    QByteArray everyByte;
    for (int c = 1; c < 128; ++c)
        everyByte += char(c);
    const std::vector<core::Folders> cases = {
        {},
        {{"", ""}},
        {{"Plain", "one\r\ntwo\r\n"}, {"Second", "x"}},
        {{"Q\"uote\\d", "a\rb\nc\r\nd\r\r\n\"\\\t\b\f\x01\x1f\x7f"}},
        {{"Caf\xc3\xa9", "\xe2\x80\xa8 \xf0\x9f\x98\x80 \xc3\xa9\r\n" + everyByte}},
        {{"Long", QByteArray(3 << 20, 'a') + "\"" + QByteArray(17, 'b') + "\r\n" + QByteArray(1 << 20, '\t')}},
    };
    for (const core::Folders& folders : cases)
        EXPECT_EQ(Exported(folders), Reference(folders));
    // Random texts of the bytes that matter, at every alignment of the 16-byte scan.
    std::mt19937 random(16);
    const char pool[] = "ab \"\\\r\n\t\x01\x1f\xc3\xa9";
    for (int round = 0; round < 300; ++round) {
        QByteArray text;
        const int size = std::uniform_int_distribution<int>(0, 80)(random);
        while (text.size() < size) {
            const int pick = std::uniform_int_distribution<int>(0, int(sizeof pool) - 3)(random);
            text += pool[pick] == '\xc3' ? QByteArray("\xc3\xa9") : QByteArray(1, pool[pick]);
        }
        const core::Folders folders{{"F", text}};
        ASSERT_EQ(Exported(folders), Reference(folders)) << round;
    }
}

// A notebook exported while it is read (a file through NotebookStream's buffer, folders written as they
// end) is the JSON of the folders its whole image opens to, byte for byte: Windows-1252 folders
// converted (also after ASCII lines, which went out before the folder's encoding was known), a notebook
// cut short by a byte 26, a hand-made line with a TAB, texts longer than the buffer and than a piece of
// the JSON.
TEST(JsonExport, ExportsAReadingAsItsFolders) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    const core::Folders big = {{"Big", QByteArray(1 << 20, 'x') + "\r\n\"\\\r\n" + QByteArray(300 << 10, 'y') + "\r\n"},
                               {"Next", "z\r\n"}};
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {core::EncodeNotebook({{"A", "one\r\ntwo\r\n"}, {"B", ""}, {"C\xc3\xa9", "\xe2\x82\xac\r\n"}}, "pw"), "pw"},
        {"[Caf\xe9]\r\n \xe9 \x80\r\n\r\n[Utf]\r\n \xc3\xa9\r\n\r\n", {}},
        {"[A]\r\n a\r\n\x1a[B]\r\n", {}},
        {"[Old]\r\n ascii\r\n caf\xe9\r\n more\r\n[New]\r\n plain\r\n gr\xc3\xbcn\r\n x\r\n[T]\r\n a\tb\r\n\r\n", {}},
        {core::EncodeNotebook(big, "pw"), "pw"},
        {core::EncodeNotebook({}, {}), {}},
    };
    for (const auto& [image, password] : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(image);
        file.close();
        const std::optional<core::DecodedNotebook> whole = core::UnlockNotebook(image, password);
        ASSERT_TRUE(whole);
        core::NotebookStream stream(path, 4096);
        QByteArray out;
        cli::JsonExporter exporter([&](QByteArrayView piece) { out.append(piece); });
        ASSERT_EQ(stream.read(password, exporter), core::ReadingEnd::Opened);
        exporter.finish();
        EXPECT_EQ(out, Exported(whole->folders)) << image.left(40).toHex().toStdString();
    }
}

namespace {

// Notebooks for the readings in blocks, each with the password to read it with: folders that span many
// blocks, UTF-8 and Windows-1252 ones (in the text or the name, first, in the middle, last), a damaged
// file, a wrong password, a plain file.
std::vector<std::pair<QByteArray, QByteArray>> BlockCases() {
    const QByteArray password = "pw";
    core::Folders many;
    for (int i = 0; i < 400; ++i)
        many.push_back({"Folder " + QByteArray::number(i),
                        QByteArray(6000 + i, char('a' + i % 26)) + "\"\\\r\n" + QByteArray(200, ' ') + "\xc3\xa9\r\n"});
    const auto withCp1252 = [&](std::size_t at) {
        core::Folders folders = many;
        folders[at].text += "caf\xe9\r\n";
        return core::EncodeNotebook(folders, password);
    };
    core::Folders names = many;
    names[7].name = "Caf\xe9";
    names[8].name = "K\xc3\xa4se";
    QByteArray damaged = core::EncodeNotebook(many, password);
    damaged[damaged.size() * 3 / 4] = '\n';
    // One folder longer than the JSON held of a folder and than the first piece, not ASCII from its first line on.
    core::Folders big{{"Big", "caf\xc3\xa9\r\n"}, {"After", "x\r\n"}};
    for (int i = 0; i < 1300; ++i)
        big[0].text += QByteArray(1000, char('a' + i % 26)) + "\r\n";
    core::Folders bigCp1252 = big;
    bigCp1252[0].text += "caf\xe9\r\n";
    core::Folders afterBig = big;
    afterBig[1].text += "caf\xe9\r\n";
    return {
        {core::EncodeNotebook(big, password), password},
        {core::EncodeNotebook(bigCp1252, password), password},
        {core::EncodeNotebook(afterBig, password), password},
        {core::EncodeNotebook(many, password), password},
        {withCp1252(0), password},
        {withCp1252(300), password},
        {withCp1252(many.size() - 1), password},
        {core::EncodeNotebook(names, password), password},
        {damaged, password},
        {core::EncodeNotebook(many, password), "wrong"},
        {core::EncodeNotebook(many, {}), {}},
    };
}

void WriteImage(const QString& path, const QByteArray& image) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(image);
}

const std::vector<std::pair<int, qsizetype>> kBlockShapes = {{1, 64}, {3, 4096}, {4, 65536}};

} // namespace

// An export that reads a notebook with a password in blocks on several threads writes byte for byte
// what the usual reading writes, and ends as it ends: folders in Windows-1252 at the start, in the middle
// and at the end; a folder longer than what is held of one, UTF-8 or not, and one after it that is not;
// damage far into the file (after more than the first piece of JSON went out, so the usual reading takes
// over and writes only the rest); a wrong password; a notebook without one.
TEST(JsonExport, ExportsInBlocksWhatTheUsualReadingExports) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    for (const auto& [image, key] : BlockCases()) {
        WriteImage(path, image);
        core::NotebookStream usualStream(path);
        QByteArray usual;
        cli::JsonExporter exporter([&](QByteArrayView piece) { usual.append(piece); });
        const core::ReadingEnd usualEnd = usualStream.read(key, exporter);
        if (usualEnd == core::ReadingEnd::Opened)
            exporter.finish();
        // Held as a folder is read, and past a small limit read for the folders' encodings first.
        for (const auto& [shape, holdBytes] :
             {std::pair(kBlockShapes[0], cli::BlockExporter::kHoldBytes),
              std::pair(kBlockShapes[1], cli::BlockExporter::kHoldBytes),
              std::pair(kBlockShapes[2], cli::BlockExporter::kHoldBytes), std::pair(kBlockShapes[1], qsizetype(4096)),
              std::pair(kBlockShapes[2], qsizetype(100000))}) {
            const auto [threads, blockBytes] = shape;
            core::NotebookStream stream(path);
            QByteArray out;
            const cli::ExportEnd end = cli::ExportReading(
                stream, key, [&](QByteArrayView piece) { out.append(piece); }, threads, blockBytes, holdBytes);
            const std::string what = key.toStdString() + " " + std::to_string(threads) + " " +
                                     std::to_string(blockBytes) + " " + std::to_string(holdBytes);
            EXPECT_EQ(end.end, usualEnd) << what;
            EXPECT_EQ(end.wrote, !out.isEmpty()) << what;
            EXPECT_EQ(end.wrote, exporter.wroteAny()) << what;
            EXPECT_EQ(stream.notebook().damagedAtLine, usualStream.notebook().damagedAtLine) << what;
            if (usualEnd == core::ReadingEnd::Opened)
                EXPECT_TRUE(out == usual) << what << ": " << out.size() << " bytes against " << usual.size();
            else // both stop somewhere in the same JSON
                EXPECT_TRUE(out.startsWith(usual) || usual.startsWith(out)) << what;
        }
    }
}

// list's names, read in blocks and by the usual reading, are those of the folders the whole image opens
// to (as the window reads it), one a line, whatever the blocks.
TEST(NameList, ListsWhatTheWholeReadingOpens) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    for (const auto& [image, key] : BlockCases()) {
        WriteImage(path, image);
        const std::optional<core::DecodedNotebook> whole =
            key.isEmpty() ? core::OpenPlain(image) : core::UnlockNotebook(image, key);
        QByteArray expected;
        for (const core::Folder& folder : whole ? whole->folders : core::Folders())
            expected += folder.name + '\n';
        for (const auto& [threads, blockBytes] : kBlockShapes) {
            core::NotebookStream stream(path);
            QByteArray names;
            const core::ReadingEnd end = cli::ListReading(stream, key, names, threads, blockBytes);
            const std::string what =
                key.toStdString() + " " + std::to_string(threads) + " " + std::to_string(blockBytes);
            EXPECT_EQ(end == core::ReadingEnd::Opened, whole && !whole->damagedAtLine) << what;
            EXPECT_EQ(end == core::ReadingEnd::Damaged, whole && whole->damagedAtLine) << what;
            if (end == core::ReadingEnd::Opened) {
                EXPECT_EQ(names, expected) << what;
            }
        }
    }
}
