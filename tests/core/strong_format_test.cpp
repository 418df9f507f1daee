#include "core/notebook_file.h"
#include "core/strong_format.h"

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
    const QByteArray first = Seal(kPlain, key);
    const QByteArray second = Seal(kPlain, key);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.size(), kHeaderSize + kPlain.size() + kTagSize);
    EXPECT_FALSE(first.contains("PIN"));
    EXPECT_EQ(Open(first, key), kPlain);
    const std::optional<Unlocked> unlocked = Unlock(second, "secret");
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->plain, kPlain);
    EXPECT_EQ(Open(Seal("", key), key), QByteArray());
}

TEST(StrongFormat, WrongPasswordAndOtherSaltFail) {
    const QByteArray file = Seal(kPlain, FastKey("secret"));
    EXPECT_FALSE(Unlock(file, "Secret"));
    EXPECT_FALSE(Unlock(file, ""));
    EXPECT_FALSE(Open(file, FastKey("secret"))); // the same password with another salt is another key
}

TEST(StrongFormat, EveryChangedByteFails) {
    const Key key = FastKey("pw");
    const QByteArray file = Seal("[a]\r\n b\r\n\r\n", key);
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
    const QByteArray file = Seal(kPlain, key);
    for (qsizetype size = 0; size < file.size(); ++size)
        EXPECT_FALSE(Open(file.first(size), key)) << size;
}

TEST(StrongFormat, TheStoredLimitsAreUsed) {
    const KdfLimits stored{2, 16384};
    std::optional<Key> key = Key::Create("pw", stored);
    ASSERT_TRUE(key);
    const QByteArray file = Seal(kPlain, *key);
    const std::optional<Header> header = ParseHeader(file);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->limits, stored);
    const std::optional<Unlocked> unlocked = Unlock(file, "pw");
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->key.limits(), stored);
    EXPECT_EQ(unlocked->key.salt(), key->salt());
}

TEST(StrongFormat, NewNotebooksCostAtLeastTheInteractiveLimits) {
    const KdfLimits limits = DefaultLimits();
    EXPECT_GE(limits.passes, 2u);
    EXPECT_GE(limits.memoryBytes, std::uint64_t(64) << 20);
    EXPECT_TRUE(LimitsAcceptable(limits));
}

TEST(StrongFormat, HeadersThatAskTooMuchOrComeFromElsewhereAreRefused) {
    QByteArray file = Seal(kPlain, FastKey("pw"));
    ASSERT_TRUE(ParseHeader(file));
    struct Case {
        qsizetype at;
        char value;
    };
    for (const Case c : {Case{13, 2}, Case{14, 1}, Case{15, 1}, Case{16, 0}, Case{23, 1}, Case{31, 1}}) {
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
    const QByteArray strong = Seal(kPlain, FastKey("pw"));
    EXPECT_TRUE(LooksStrong(strong));
    EXPECT_TRUE(NeedsPassword(strong));
}

} // namespace

namespace {

// The worked example of docs/FILE_FORMAT.md, at the limits new notebooks get.
TEST(StrongFormat, OpensTheWorkedExampleOfTheFormatDescription) {
    const QByteArray file = QByteArray::fromHex("015A656C766F2D7374726F6E67010200"
                                                "03000000000000000000001000000000"
                                                "000102030405060708090A0B0C0D0E0F"
                                                "101112131415161718191A1B1C1D1E1F"
                                                "2021222324252627"
                                                "1FABA939B657F9F96D7343A9CF781D05"
                                                "1D4620F24D36519F7C1DB2F61DD9BB");
    const std::optional<Unlocked> unlocked = Unlock(file, "secret");
    ASSERT_TRUE(unlocked);
    EXPECT_EQ(unlocked->plain, QByteArray("[Ideas]\r\n a\r\n\r\n"));
    EXPECT_EQ(unlocked->key.limits(), DefaultLimits());
}

} // namespace
