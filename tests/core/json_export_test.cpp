#include "cli/json_export.h"
#include "core/notebook_stream.h"
#include "core/text_encoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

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
// converted, a notebook cut short by a byte 26, texts longer than the buffer and than a piece of the JSON.
TEST(JsonExport, ExportsAReadingAsItsFolders) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("n.zlv"));
    const core::Folders big = {{"Big", QByteArray(1 << 20, 'x') + "\r\n\"\\\r\n" + QByteArray(300 << 10, 'y') + "\r\n"},
                               {"Next", "z\r\n"}};
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        {core::EncodeNotebook({{"A", "one\r\ntwo\r\n"}, {"B", ""}, {"C\xc3\xa9", "\xe2\x82\xac\r\n"}}, "pw"), "pw"},
        {"[Caf\xe9]\r\n \xe9 \x80\r\n\r\n[Utf]\r\n \xc3\xa9\r\n\r\n", {}},
        {"[A]\r\n a\r\n\x1a[B]\r\n", {}},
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
