// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_file.h"
#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

using namespace zelvo::core;

namespace {
QString U(const char16_t* text) { return QString::fromUtf16(text); }
} // namespace

TEST(TextEncoding, Utf8Validity) {
    struct Case {
        QByteArray bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain", true},
        {"caf\xc3\xa9", true},
        {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true},
        {"caf\xe9", false},
        {"\xc3", false},
        {"\xc0\xaf", false},         // overlong
        {"\xed\xa0\x80", false},     // a surrogate
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
}

TEST(TextEncoding, Windows1252Characters) {
    EXPECT_EQ(Cp1252ToUtf8("caf\xe9"), QByteArray("café"));
    EXPECT_EQ(Cp1252ToUtf8("\x80\x8a\x9f\xa0\xff"), U(u"€Š\u0178\u00a0ÿ").toUtf8());
    EXPECT_EQ(Cp1252ToUtf8("\x81\x8d\x8f\x90\x9d"), U(u"\u0081\u008d\u008f\u0090\u009d").toUtf8());
    EXPECT_EQ(Cp1252ToUtf8("\x93quoted\x94 \x85"), U(u"\u201cquoted\u201d \u2026").toUtf8());
    // Every byte maps to one character.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(QString::fromUtf8(Cp1252ToUtf8(all)).size(), 256);
}

// The rule as the notebook reader applies it: each folder judged as a whole, name and text together.
TEST(TextEncoding, FoldersOfAFileAreUtf8OrWindows1252AsAWhole) {
    const struct {
        const char* what;
        QByteArray file;
        Folders folders;
    } cases[] = {
        {"UTF-8 stays", "[Caf\xc3\xa9]\r\n na\xc3\xafve\r\n\r\n", {{"Caf\xc3\xa9", "na\xc3\xafve\r\n"}}},
        {"Windows-1252 in the text", "[Caf\xe9]\r\n na\xefve \x80\r\n\r\n", {{"Café", "naïve €\r\n"}}},
        {"Windows-1252 in the name only: the text is taken so too",
         "[Caf\xe9]\r\n \xc3\xa9\r\n\r\n",
         {{"Café", "Ã©\r\n"}}},
        {"Windows-1252 in the text only: the name is taken so too", "[\xc3\xa9]\r\n \xe9\r\n\r\n", {{"Ã©", "é\r\n"}}},
        {"each folder on its own", "[A]\r\n \xe9\r\n[B]\r\n \xc3\xa9\r\n\r\n", {{"A", "é\r\n"}, {"B", "é\r\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<DecodedNotebook> read = UnlockNotebook(c.file, {});
        ASSERT_TRUE(read);
        EXPECT_EQ(read->folders, c.folders);
    }
    EXPECT_EQ(StoredFolderEncoding("Caf\xe9", "ok"), StoredEncoding::Cp1252);
    EXPECT_EQ(StoredFolderEncoding("ok", "caf\xe9"), StoredEncoding::Cp1252);
    EXPECT_EQ(StoredFolderEncoding("caf\xc3\xa9", "ok"), StoredEncoding::Utf8);
}

TEST(TextEncoding, LineEnds) {
    EXPECT_EQ(StoredToDisplay("a\r\nb\r\n"), QStringLiteral("a\nb\n"));
    EXPECT_EQ(StoredToDisplay("a\rb\nc"), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(StoredToDisplay("caf\xc3\xa9\r\n"), U(u"café\n"));
    EXPECT_EQ(DisplayToStored(u"a\nb\n"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(DisplayToStored(u"a\r\nb\rc\u2028d\u2029"), QByteArray("a\r\nb\r\nc\r\nd\r\n"));
    EXPECT_EQ(DisplayToStored(u"é€😀"), QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
    // A text area's breaks alone (no CR or LF): rewritten in place, beside other characters that start alike.
    EXPECT_EQ(DisplayToStored(u"\u2026a\u2029\u20ac\u2028\u2029\u2027b\u2029"),
              QByteArray("\xe2\x80\xa6"
                         "a\r\n\xe2\x82\xac\r\n\r\n\xe2\x80\xa7"
                         "b\r\n"));
    EXPECT_EQ(NameToStored(NameToDisplay("Caf\xc3\xa9")), QByteArray("Caf\xc3\xa9"));
}

// Every position of the display text maps to the byte offset of the same place in the stored bytes,
// and back.
TEST(TextEncoding, OffsetsMatchTheConversions) {
    const std::vector<QString> texts = {
        U(u"plain"), U(u"a\nb\n\nc"), U(u"é€😀x\n😀"), U(u"\u2028x\r\ny\rz"), QString(),
    };
    for (const QString& text : texts) {
        const QByteArray stored = DisplayToStored(text);
        const QString shown = StoredToDisplay(stored);
        for (qsizetype pos = 0; pos <= shown.size(); ++pos) {
            if (pos > 0 && pos < shown.size() && shown[pos - 1].isHighSurrogate() && shown[pos].isLowSurrogate())
                continue; // no place between the halves of one character
            const qsizetype offset = DisplayToStoredOffset(stored, pos);
            EXPECT_EQ(offset, DisplayToStored(shown.left(pos)).size()) << text.toStdString() << " @" << pos;
            EXPECT_EQ(StoredToDisplayOffset(stored, offset), pos);
        }
        EXPECT_EQ(DisplayToStoredOffset(stored, shown.size() + 5), stored.size());
        EXPECT_EQ(StoredToDisplayOffset(stored, stored.size() + 5), shown.size());
        EXPECT_EQ(DisplayToStoredOffset(stored, -1), 0);
    }
    // Stored bytes with lone CR, lone LF and CR LF: each break is one display unit.
    const QByteArray mixed("a\rb\nc\r\nd");
    EXPECT_EQ(StoredToDisplayOffset(mixed, 7), 6);
    EXPECT_EQ(DisplayToStoredOffset(mixed, 6), 7);
    EXPECT_EQ(DisplayToStoredOffset(mixed, 4), 4);
    // A line separator the file holds is one unit of three bytes (an edit would store it as CR LF).
    EXPECT_EQ(DisplayToStoredOffset(QByteArray("a\xe2\x80\xa8"
                                               "b"),
                                    2),
              4);
    EXPECT_EQ(StoredToDisplay(mixed).size(), 7);
}

// The conversions work on whole texts at once; they must give what the rules give one character after
// another, for texts full of line breaks, lone surrogates and characters near them.
TEST(TextEncoding, ConversionsMatchTheRulesCharacterByCharacter) {
    std::mt19937 rng(2718);
    const char16_t pieces[] = {u'\n',  u'\r',  0x2028, 0x2029,    0x2027, 0x202A,
                               0xD83D, 0xDE00, u'a',   u'\u00e9', 0x20AC, u' '};
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1), length(0, 60);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int i = length(rng); i > 0; --i)
            text += QChar(pieces[pick(rng)]);
        QByteArray expected;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
                if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                    ++i;
                expected += "\r\n";
            } else {
                qsizetype j = i;
                while (j + 1 < text.size() && !QStringLiteral("\n\r\u2028\u2029").contains(text[j + 1]))
                    ++j;
                expected += QStringView(text).sliced(i, j - i + 1).toUtf8();
                i = j;
            }
        }
        ASSERT_EQ(DisplayToStored(text), expected) << text.toStdString();
        // Stored bytes as written (CR LF) and as a hand-made file may hold them (lone CR, lone LF).
        for (const QByteArray& stored : {expected, text.toUtf8()}) {
            QString shown;
            const QString decoded = QString::fromUtf8(stored);
            for (qsizetype i = 0; i < decoded.size(); ++i) {
                if (decoded[i] == u'\r') {
                    if (i + 1 < decoded.size() && decoded[i + 1] == u'\n')
                        ++i;
                    shown += u'\n';
                } else {
                    shown += decoded[i];
                }
            }
            ASSERT_EQ(StoredToDisplay(stored), shown) << text.toStdString();
        }
    }
}
