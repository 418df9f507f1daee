// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/byte_scan.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace zelvo::core;

namespace {

using Predicate = bool (*)(unsigned char);

// Over buffers of every length around the 16-, 32- and 64-byte blocks, at every alignment, sparse and
// dense: the first byte, the count and every position, as a look at every byte finds them.
template <ByteClass Set> void ExpectFindsWhatALookAtEveryByteFinds(const char* what, Predicate in) {
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(Set.contains(static_cast<unsigned char>(c)), in(static_cast<unsigned char>(c))) << what << " " << c;
    std::mt19937 rng(5);
    const QByteArray pool("\r\n\t \x1f\x21\"\\\x7f\x80\xe2\xff\x01");
    for (int round = 0; round < 400; ++round) {
        const qsizetype offset = round % 16;
        const qsizetype size = round < 200 ? round : qsizetype(rng() % 700);
        QByteArray buffer(offset + size, 'a');
        const unsigned density = 1 + round % 6; // one byte in 2..64 drawn from the pool
        for (char& c : buffer)
            c = rng() % (1u << density) == 0 ? pool[qsizetype(rng() % pool.size())] : char(rng());
        const QByteArrayView bytes = QByteArrayView(buffer).sliced(offset);
        std::vector<qsizetype> expected;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (in(static_cast<unsigned char>(bytes[i])))
                expected.push_back(i);
        }
        ASSERT_EQ(FindFirstOf<Set>(bytes), expected.empty() ? bytes.size() : expected.front()) << what << " " << round;
        ASSERT_EQ(CountOf<Set>(bytes), qsizetype(expected.size())) << what << " round " << round;
        std::vector<qsizetype> found;
        ByteScanner<Set> scanner(bytes);
        for (qsizetype at = scanner.next(0); at < bytes.size(); at = scanner.next(at + 1))
            found.push_back(at);
        ASSERT_EQ(found, expected) << what << " round " << round;
        // Skipping ahead finds the first one from there.
        ByteScanner<Set> skipping(bytes);
        const qsizetype from = bytes.size() / 2;
        const auto after = std::lower_bound(expected.begin(), expected.end(), from);
        ASSERT_EQ(skipping.next(from), after == expected.end() ? bytes.size() : *after) << what << " round " << round;
    }
}

} // namespace

TEST(ByteScan, FindsWhatALookAtEveryByteFinds) {
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::Below(32)>("below 32", [](unsigned char c) { return c < 32; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::Below(0x21)>("up to 0x20",
                                                                 [](unsigned char c) { return c <= 0x20; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::AtLeast(0x80)>("from 0x80",
                                                                   [](unsigned char c) { return c >= 0x80; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::AtLeast(0xE0)>("from 0xE0",
                                                                   [](unsigned char c) { return c >= 0xE0; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::Of('\r')>("CR", [](unsigned char c) { return c == '\r'; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::Of('\n', '\r', '\xE2')>(
        "LF, CR, E2", [](unsigned char c) { return c == '\n' || c == '\r' || c == 0xE2; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::Below(0x20).orOf('"', '\\')>(
        "JSON escapes", [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });
    ExpectFindsWhatALookAtEveryByteFinds<ByteClass::Of('\xFF')>("0xFF", [](unsigned char c) { return c == 0xFF; });
}

// A scanner that notes a second kind of byte tells, for the stretch up to each position it hands out,
// whether such a byte is in it, however long the stretch and wherever it starts (some start a few
// bytes after the last position, as a reader that skips a line end does).
TEST(ByteScan, NotesASecondKindOverEveryStretch) {
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        QByteArray buffer(qsizetype(rng() % 600), 'a');
        const unsigned crs = 1 + round % 8, highs = 1 + rng() % 9; // one in 2..256, one in 2..512
        for (char& c : buffer) {
            if (rng() % (1u << highs) == 0)
                c = char(0x80 + rng() % 128);
            else if (rng() % (1u << crs) == 0)
                c = '\r';
        }
        ByteScanner<ByteClass::Of('\r'), ByteClass::AtLeast(0x80)> scanner(buffer);
        for (qsizetype start = 0; start < buffer.size();) {
            const qsizetype at = scanner.next(start);
            if (at == buffer.size())
                break;
            const bool expected = std::any_of(buffer.begin() + start, buffer.begin() + at,
                                              [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
            ASSERT_EQ(scanner.alsoIn(start, at), expected) << "round " << round << ", " << start << " to " << at;
            start = at + 1 + qsizetype(rng() % 3);
        }
    }
}

// Every length around the 8- and 16-byte loads, at every alignment: a single byte from 0x80 anywhere
// makes a buffer not ASCII.
TEST(ByteScan, AsciiIsEveryByteBelow0x80) {
    for (qsizetype offset = 0; offset < 16; ++offset) {
        for (qsizetype size = 0; size <= 80; ++size) {
            QByteArray buffer(offset + size, '\x7f');
            const QByteArrayView bytes = QByteArrayView(buffer).sliced(offset);
            ASSERT_TRUE(IsAscii(bytes)) << offset << " " << size;
            for (qsizetype at = 0; at < size; ++at) {
                buffer[offset + at] = '\x80';
                ASSERT_FALSE(IsAscii(bytes)) << offset << " " << size << " " << at;
                buffer[offset + at] = '\x7f';
            }
        }
    }
}
