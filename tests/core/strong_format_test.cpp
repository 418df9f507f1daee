// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/notebook_file.h"
#include "core/strong_format.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <random>

using namespace zelvo::core;
using namespace zelvo::core::strong;

namespace {

// Cheap limits so that the tests that derive many keys stay fast; the format stores whatever it used.
constexpr KdfLimits kFast{1, 8192};

const QByteArray kPlain = EncodeNotebook({{"Bank", "PIN 1234\r\n"}, {"Ideas", "a\r\n"}}, {});

Key FastKey(QByteArrayView password) {
    std::optional<Key> key = Key::Create(password, kFast);
    EXPECT_TRUE(key.has_value());
    return std::move(*key);
}

TEST(StrongFormat, RoundTripsAndEverySealHasItsOwnNonce) {
    const Key key = FastKey("secret");
    const QByteArray first = Seal(kPlain, key, 1);
    const QByteArray second = Seal(kPlain, key, 1);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), kHeaderSize + kPlain.size() + kTagSize);
    EXPECT_FALSE(first.contains("PIN"));
    EXPECT_EQ(Open(first, key), kPlain);
    const std::optional<Unlocked> unlocked = Unlock(second, "secret");
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->plain, kPlain);
    EXPECT_EQ(Open(Seal("", key, 1), key), QByteArray());
}

TEST(StrongFormat, WrongPasswordAndOtherSaltFail) {
    const QByteArray file = Seal(kPlain, FastKey("secret"), 1);
    EXPECT_FALSE(Unlock(file, "Secret"));
    EXPECT_FALSE(Unlock(file, ""));
    EXPECT_FALSE(Open(file, FastKey("secret"))); // the same password with another salt is another key
}

TEST(StrongFormat, EveryChangedByteFails) {
    const Key key = FastKey("pw");
    const QByteArray file = Seal("[a]\r\n b\r\n\r\n", key, 1);
    for (qsizetype i = 0; i < file.size(); ++i) {
        for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
            QByteArray changed = file;
            changed[i] = char(changed[i] ^ flip);
            EXPECT_FALSE(Open(changed, key)) << "byte " << i << " ^ " << int(flip);
        }
    }
    EXPECT_FALSE(Open(file + 'x', key));
}

TEST(StrongFormat, EveryCutFails) {
    const Key key = FastKey("pw");
    const QByteArray file = Seal(kPlain, key, 1);
    for (qsizetype size = 0; size < file.size(); ++size)
        EXPECT_FALSE(Open(file.first(size), key)) << size;
}

// The counter is read from the header and authenticated with it: a file cannot be given a higher one
// (to pass for newer) without the key.
TEST(StrongFormat, TheSaveCounterIsStoredAndCoveredByTheTag) {
    const Key key = FastKey("pw");
    const QByteArray file = Seal(kPlain, key, 0x0102030405060708);
    ASSERT_EQ(file.size(), kHeaderSize + kPlain.size() + kTagSize);
    EXPECT_EQ(file.mid(72, 8), QByteArray::fromHex("0807060504030201"));
    const std::optional<Header> header = ParseHeader(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, kVersion);
    EXPECT_EQ(header->saveCounter, 0x0102030405060708u);
    const std::optional<Unlocked> unlocked = Unlock(file, "pw");
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->saveCounter, 0x0102030405060708u);
    QByteArray raised = file;
    raised[79] = char(0x7F);
    ASSERT_EQ(ParseHeader(raised)->saveCounter, 0x7F02030405060708u);
    EXPECT_FALSE(Open(raised, key));
    EXPECT_FALSE(Unlock(raised, "pw"));
}

TEST(StrongFormat, TheStoredLimitsAreUsed) {
    const KdfLimits stored{2, 16384};
    std::optional<Key> key = Key::Create("pw", stored);
    ASSERT_TRUE(key);
    const QByteArray file = Seal(kPlain, *key, 1);
    const std::optional<Header> header = ParseHeader(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->limits, stored);
    const std::optional<Unlocked> unlocked = Unlock(file, "pw");
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->key.limits(), stored);
    EXPECT_EQ(unlocked->key.salt(), key->salt());
}

// What a header may ask for: below libsodium's minimum it is no header, below its interactive limits a weak
// key, above 16 passes or 1 GiB more than a key is derived with.
TEST(StrongFormat, TheLimitsOfAHeaderAreJudged) {
    constexpr std::uint64_t MiB = 1 << 20;
    const struct {
        KdfLimits limits;
        bool parsed;
        Cost cost;
        const char* text;
    } cases[] = {
        {{0, 64 * MiB}, false, Cost::Weak, "0 passes over 64 MiB"},
        {{2, 8191}, false, Cost::Weak, "2 passes over 8191 bytes"},
        {{1, 8192}, true, Cost::Weak, "1 pass over 8 KiB"},
        {{1, 8704}, true, Cost::Weak, "1 pass over 8704 bytes"},
        {{1, 1024 * MiB}, true, Cost::Weak, "1 pass over 1 GiB"},
        {{2, 64 * MiB - 1024}, true, Cost::Weak, "2 passes over 65535 KiB"},
        {{2, 64 * MiB}, true, Cost::Usual, "2 passes over 64 MiB"},
        {{16, 1024 * MiB}, true, Cost::Usual, "16 passes over 1 GiB"},
        {{17, 64 * MiB}, true, Cost::TooHigh, "17 passes over 64 MiB"},
        {{2, 1024 * MiB + 1}, true, Cost::TooHigh, "2 passes over 1073741825 bytes"},
        {{~std::uint64_t(0), ~std::uint64_t(0)}, true, Cost::TooHigh, "18446744073709551615 passes over"},
    };
    const QByteArray file = Seal(kPlain, FastKey("pw"), 1);
    for (const auto& c : cases) {
        QByteArray asking = file;
        qToLittleEndian(c.limits.passes, asking.data() + 16);
        qToLittleEndian(c.limits.memoryBytes, asking.data() + 24);
        EXPECT_EQ(ParseHeader(asking).has_value(), c.parsed) << LimitsText(c.limits).toStdString();
        EXPECT_TRUE(LimitsText(c.limits).startsWith(QLatin1String(c.text))) << LimitsText(c.limits).toStdString();
        if (!c.parsed)
            continue;
        EXPECT_EQ(JudgeCost(c.limits), c.cost) << c.text;
        EXPECT_EQ(LimitsAcceptable(c.limits), c.cost != Cost::TooHigh) << c.text;
        if (c.cost == Cost::TooHigh) {
            EXPECT_FALSE(Key::Derive("pw", c.limits, {})) << c.text;
            EXPECT_FALSE(Unlock(asking, "pw")) << c.text;
        }
    }
}

TEST(StrongFormat, NewNotebooksCostAtLeastTheInteractiveLimits) {
    const KdfLimits limits = DefaultLimits();
    EXPECT_GE(limits.passes, 2u);
    EXPECT_GE(limits.memoryBytes, std::uint64_t(64) << 20);
    EXPECT_TRUE(LimitsAcceptable(limits));
}

TEST(StrongFormat, HeadersFromElsewhereAreRefused) {
    QByteArray file = Seal(kPlain, FastKey("pw"), 1);
    ASSERT_TRUE(ParseHeader(file));
    struct Case {
        qsizetype at;
        char value;
    };
    for (const Case c : {Case{13, 0}, Case{13, 3}, Case{14, 1}, Case{15, 1}, Case{16, 0}, Case{25, 0}}) {
        QByteArray changed = file;
        changed[c.at] = c.value;
        EXPECT_FALSE(ParseHeader(changed)) << c.at;
        EXPECT_FALSE(Unlock(changed, "pw")) << c.at;
    }
    EXPECT_FALSE(ParseHeader(file.first(kHeaderSize - 1)));
}

TEST(StrongFormat, NeverConfusedWithTheLineFormat) {
    std::mt19937 random(20261222);
    const auto randomBytes = [&](int most) {
        QByteArray bytes(int(random() % most), '\0');
        for (char& c : bytes)
            c = char(random() % 256);
        return bytes;
    };
    for (int round = 0; round < 20000; ++round) {
        Folders folders;
        for (int i = int(random() % 4); i > 0; --i)
            folders.push_back({randomBytes(8), randomBytes(40)});
        const QByteArray password = randomBytes(33).left(32);
        EXPECT_FALSE(LooksStrong(EncodeNotebook(folders, password)));
    }
    const QByteArray strong = Seal(kPlain, FastKey("pw"), 1);
    EXPECT_TRUE(LooksStrong(strong));
    EXPECT_TRUE(NeedsPassword(strong));
}

} // namespace

namespace {

// The worked examples of docs/FILE_FORMAT.md, at the limits new notebooks get: the current version,
// and a file of the first version (no save counter), which still opens, with the counter 0.
TEST(StrongFormat, OpensTheWorkedExamplesOfTheFormatDescription) {
    const struct {
        QByteArray file;
        std::uint8_t version;
        std::uint64_t counter;
    } cases[] = {
        {QByteArray::fromHex("015A656C766F2D7374726F6E67020200"
                             "03000000000000000000001000000000"
                             "000102030405060708090A0B0C0D0E0F"
                             "101112131415161718191A1B1C1D1E1F"
                             "20212223242526270100000000000000"
                             "1FABA939B657F9F96D7343A9CF781D"
                             "43DBB0B832F1D60F8A9201B8055E9EE5"),
         2, 1},
        {QByteArray::fromHex("015A656C766F2D7374726F6E67010200"
                             "03000000000000000000001000000000"
                             "000102030405060708090A0B0C0D0E0F"
                             "101112131415161718191A1B1C1D1E1F"
                             "2021222324252627"
                             "1FABA939B657F9F96D7343A9CF781D05"
                             "1D4620F24D36519F7C1DB2F61DD9BB"),
         1, 0},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ParseHeader(c.file)->version, c.version);
        const std::optional<Unlocked> unlocked = Unlock(c.file, "secret");
        ASSERT_TRUE(unlocked) << int(c.version);
        EXPECT_EQ(unlocked->plain, QByteArray("[Ideas]\r\n a\r\n\r\n"));
        EXPECT_EQ(unlocked->key.limits(), DefaultLimits());
        EXPECT_EQ(unlocked->saveCounter, c.counter);
        // The same key opens the first version's file, and every changed byte of it fails as well.
        for (const qsizetype at : {qsizetype(13), qsizetype(20), qsizetype(71), c.file.size() - 1}) {
            QByteArray changed = c.file;
            changed[at] = char(changed[at] ^ 1);
            EXPECT_FALSE(Open(changed, unlocked->key)) << int(c.version) << " byte " << at;
        }
    }
}

} // namespace
