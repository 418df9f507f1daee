#include "core/text_encoding.h"

#include <gtest/gtest.h>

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
        {"", true},          {"plain", true},          {"caf\xc3\xa9", true}, {"\xe2\x82\xac", true},
        {"\xf0\x9f\x98\x80", true}, {"caf\xe9", false}, {"\xc3", false},       {"\xc0\xaf", false}, // overlong
        {"\xed\xa0\x80", false},    // a surrogate
        {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().toStdString();
}

TEST(TextEncoding, Windows1252Fallback) {
    EXPECT_EQ(NormalizeStoredBytes("caf\xc3\xa9"), QByteArray("caf\xc3\xa9")) << "valid UTF-8 stays";
    EXPECT_EQ(NormalizeStoredBytes("caf\xe9"), QByteArray("café"));
    EXPECT_EQ(NormalizeStoredBytes("\x80\x8a\x9f\xa0\xff"), U(u"€Š\u0178\u00a0ÿ").toUtf8());
    EXPECT_EQ(NormalizeStoredBytes("\x81\x8d\x8f\x90\x9d"), U(u"\u0081\u008d\u008f\u0090\u009d").toUtf8());
    EXPECT_EQ(NormalizeStoredBytes("\x93quoted\x94 \x85"), U(u"\u201cquoted\u201d \u2026").toUtf8());
    // Every byte maps to one character.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    EXPECT_EQ(QString::fromUtf8(NormalizeStoredBytes(all)).size(), 256);
}

TEST(TextEncoding, LineEnds) {
    EXPECT_EQ(StoredToDisplay("a\r\nb\r\n"), QStringLiteral("a\nb\n"));
    EXPECT_EQ(StoredToDisplay("a\rb\nc"), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(StoredToDisplay("caf\xc3\xa9\r\n"), U(u"café\n"));
    EXPECT_EQ(DisplayToStored(u"a\nb\n"), QByteArray("a\r\nb\r\n"));
    EXPECT_EQ(DisplayToStored(u"a\r\nb\rc\u2028d\u2029"), QByteArray("a\r\nb\r\nc\r\nd\r\n"));
    EXPECT_EQ(DisplayToStored(u"é€😀"), QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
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
        for (qsizetype pos = 0; pos <= text.size(); ++pos) {
            if (pos > 0 && pos < text.size() &&
                ((text[pos - 1].isHighSurrogate() && text[pos].isLowSurrogate()) || (text[pos - 1] == u'\r' && text[pos] == u'\n')))
                continue; // no place between the halves of one character
            const qsizetype offset = DisplayToStoredOffset(text, pos);
            EXPECT_EQ(offset, DisplayToStored(text.left(pos)).size()) << text.toStdString() << " @" << pos;
            EXPECT_EQ(StoredToDisplayOffset(stored, offset), StoredToDisplay(stored.left(offset)).size());
        }
        EXPECT_EQ(DisplayToStoredOffset(text, text.size() + 5), stored.size());
        EXPECT_EQ(StoredToDisplayOffset(stored, stored.size() + 5), shown.size());
        EXPECT_EQ(DisplayToStoredOffset(text, -1), 0);
    }
    // Stored bytes with lone CR, lone LF and CR LF: each break is one display unit.
    const QByteArray mixed("a\rb\nc\r\nd");
    EXPECT_EQ(StoredToDisplayOffset(mixed, 7), 6);
    EXPECT_EQ(StoredToDisplay(mixed).size(), 7);
}
