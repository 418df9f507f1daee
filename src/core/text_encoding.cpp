// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/text_encoding.h"

#include "core/byte_scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace zelvo::core {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

// Windows-1252 bytes 0x80..0x9F as Unicode. The five bytes the code page leaves undefined map to the
// C1 control characters of the same value, as Windows itself converts them.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t Cp1252ToUnicode(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t(byte);
}

void AppendUtf8(QByteArray& out, char16_t unit) {
    if (unit < 0x80) {
        out.append(char(unit));
    } else if (unit < 0x800) {
        out.append(char(0xC0 | (unit >> 6)));
        out.append(char(0x80 | (unit & 0x3F)));
    } else {
        out.append(char(0xE0 | (unit >> 12)));
        out.append(char(0x80 | ((unit >> 6) & 0x3F)));
        out.append(char(0x80 | (unit & 0x3F)));
    }
}

// The bytes that may start a line break in UTF-8: LF, CR, or E2 (the lead byte of U+2028 and U+2029).
constexpr ByteClass kLineBreakBytes = ByteClass::Of(kLF, kCR, '\xE2');

} // namespace

bool IsValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, sixteen bytes at a time.
        p += FindFirstOf<ByteClass::AtLeast(0x80)>(QByteArrayView(p, end - p));
        if (p == end)
            break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

QByteArray Cp1252ToUtf8(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char c : bytes)
        AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

bool IsDefinedCp1252(QByteArrayView bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 && byte < 0xA0 && kCp1252High[byte - 0x80] == byte;
    });
}

StoredEncoding StoredFolderEncoding(QByteArrayView name, QByteArrayView text) {
    return IsValidUtf8(name) && IsValidUtf8(text) ? StoredEncoding::Utf8 : StoredEncoding::Cp1252;
}

QString StoredToDisplay(QByteArrayView bytes) {
    QString text = QString::fromUtf8(bytes);
    // CR LF and a lone CR both become "\n": the runs between CRs move down in place.
    char16_t* const data = reinterpret_cast<char16_t*>(text.data());
    const QStringView view(data, text.size());
    const qsizetype size = text.size();
    qsizetype out = 0;
    qsizetype i = 0;
    for (;;) {
        qsizetype cr = view.indexOf(u'\r', i);
        if (cr < 0)
            cr = size;
        if (out != i)
            std::memmove(data + out, data + i, std::size_t(cr - i) * sizeof(char16_t));
        out += cr - i;
        if (cr == size)
            break;
        data[out++] = u'\n';
        i = cr + 1;
        if (i < size && data[i] == u'\n')
            ++i;
    }
    text.truncate(out);
    return text;
}

QByteArray DisplayToStored(QStringView text) {
    // Line breaks are never part of a surrogate pair, so converting the whole text at once gives the
    // bytes of converting each line on its own; the line breaks are then rewritten in the UTF-8 bytes.
    QByteArray utf8 = text.toUtf8();
    // Each "\n" and lone "\r" grows by one byte, a CR LF does not, and U+2028 or U+2029 (three bytes) shrink
    // by one. A text area holds its line breaks as U+2029: with no CR or LF, the bytes are rewritten where
    // they are, so that a big text is made once, not copied again.
    const qsizetype growth = CountOf<ByteClass::Of(kLF, kCR)>(utf8);
    QByteArray grown = growth > 0 ? QByteArray(utf8.size() + growth, Qt::Uninitialized) : QByteArray();
    QByteArray& out = growth > 0 ? grown : utf8;
    char* o = out.data(); // before the reads: `utf8` is not shared, so this neither detaches nor moves it
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const auto lineEnd = [&o] {
        *o++ = kCR;
        *o++ = kLF;
    };
    while (p < end) {
        const char* special = p + FindFirstOf<kLineBreakBytes>(QByteArrayView(p, end - p));
        std::memmove(o, p, std::size_t(special - p)); // in place, `o` never passes `p`
        o += special - p;
        p = special;
        if (p == end)
            break;
        if (*p == kLF) {
            lineEnd();
            ++p;
        } else if (*p == kCR) {
            lineEnd();
            ++p;
            if (p < end && *p == kLF)
                ++p;
        } else if (end - p >= 3 && p[1] == '\x80' && (p[2] == '\xA8' || p[2] == '\xA9')) {
            p += 3;    // before the writes: in place, they go over these bytes
            lineEnd(); // U+2028 or U+2029
        } else {
            *o++ = *p++; // another character starting with E2
        }
    }
    out.truncate(o - out.constData());
    return std::move(out);
}

QString NameToDisplay(QByteArrayView bytes) { return QString::fromUtf8(bytes); }

QByteArray NameToStored(QStringView name) { return name.toUtf8(); }

qsizetype DisplayToStoredOffset(QByteArrayView bytes, qsizetype position) {
    qsizetype at = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b == kLF && i > 0 && bytes[i - 1] == kCR) || (b & 0xC0) == 0x80)
            continue; // not the start of a character: the LF of a CR LF, a continuation byte
        if (at >= position)
            return i;
        at += b >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
    }
    return bytes.size();
}

qsizetype StoredToDisplayOffset(QByteArrayView bytes, qsizetype offset) {
    const qsizetype end = std::clamp<qsizetype>(offset, 0, bytes.size());
    qsizetype position = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == kLF && i > 0 && bytes[i - 1] == kCR)
            continue; // part of a CR LF counted at its CR
        if ((b & 0xC0) == 0x80)
            continue;                  // a continuation byte
        position += b >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs
    }
    return position;
}

} // namespace zelvo::core
