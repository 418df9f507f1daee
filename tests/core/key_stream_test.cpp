// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/key_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using zelvo::core::KeyStream;
using zelvo::core::kMaxPasswordBytes;
using zelvo::core::kStartConstant;

namespace {

// The seed derivation written out step by step, independently of KeyStream::ComputeRandSeed.
std::uint32_t ReferenceSeed(const QByteArray& password, int* innerSteps = nullptr, int* outerSteps = nullptr) {
    std::uint32_t seed = kStartConstant;
    const auto draw = [&](std::uint32_t n) {
        seed = seed * 134775813u + 1u;
        return std::uint32_t((std::uint64_t(n) * seed) >> 32);
    };
    std::uint32_t sum = 0;
    int inner = 0, outer = 0;
    for (int i = 0; i < 33; ++i) {
        if (i < password.size()) {
            const std::uint32_t b = static_cast<unsigned char>(password[i]);
            sum += draw(b * 16777213u) * b;
            ++inner;
        } else {
            sum += draw(static_cast<unsigned char>(password[0]) * 15485863u);
            ++outer;
        }
    }
    if (innerSteps)
        *innerSteps = inner;
    if (outerSteps)
        *outerSteps = outer;
    return sum;
}

// Enciphers `line` by the formula with the key byte of each position given by the caller.
QByteArray ReferenceEncipher(const QByteArray& line, std::uint32_t seed, const std::vector<unsigned char>& keys) {
    KeyStream draws(seed);
    QByteArray out = line;
    for (qsizetype j = 0; j < line.size(); ++j) {
        const int c = static_cast<unsigned char>(line[j]) - 32;
        const int v = ((c + keys[j] + int(draws.CipherRandom(256))) % 224 + 224) % 224;
        out[j] = char(v + 32);
    }
    return out;
}

QByteArray RandomBytes(std::mt19937& rng, qsizetype size, int lo, int hi) {
    std::uniform_int_distribution<int> byte(lo, hi);
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(byte(rng));
    return out;
}

} // namespace

TEST(KeyStream, GeneratorStepFromSeedOne) {
    KeyStream stream(1);
    EXPECT_EQ(stream.CipherRandom(256), 8u);
    EXPECT_EQ(stream.CipherSeed, 134775814u);
    const std::uint32_t before = stream.CipherSeed;
    EXPECT_EQ(stream.CipherRandom(0), 0u);
    EXPECT_NE(stream.CipherSeed, before) << "n = 0 still takes a step";
}

TEST(KeyStream, EmptyPasswordLeavesStartConstantAndDrawsNothing) {
    KeyStream stream(12345);
    stream.ComputeRandSeed("");
    EXPECT_EQ(stream.CipherSeed, kStartConstant);
    EXPECT_FALSE(stream.enabled());
    for (const bool encipher : {true, false}) {
        QByteArray line("[Ideas]\t\x01");
        stream.Crypt(line, encipher);
        EXPECT_EQ(line, QByteArray("[Ideas]\t\x01"));
        EXPECT_EQ(stream.CipherSeed, kStartConstant);
    }
}

TEST(KeyStream, EmptyLineDrawsNothingAndTheNextLineContinues) {
    KeyStream withEmpty, without;
    withEmpty.ComputeRandSeed("secret");
    without.ComputeRandSeed("secret");
    QByteArray first("first"), empty, firstAgain("first");
    withEmpty.Crypt(first, true);
    const std::uint32_t seed = withEmpty.CipherSeed;
    withEmpty.Crypt(empty, true);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(withEmpty.CipherSeed, seed);
    without.Crypt(firstAgain, true);
    QByteArray a("second"), b("second");
    withEmpty.Crypt(a, true);
    without.Crypt(b, true);
    EXPECT_EQ(a, b);
}

TEST(KeyStream, OneBytePasswordKeysEveryPositionWithItsByte) {
    const QByteArray password("\xC7");
    int inner = 0, outer = 0;
    const std::uint32_t seed = ReferenceSeed(password, &inner, &outer);
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(outer, 32);
    KeyStream stream;
    stream.ComputeRandSeed(password);
    EXPECT_EQ(stream.CipherSeed, seed);
    QByteArray line("aaaaaaaaaaaaa"); // 13: three groups of four and one more
    stream.Crypt(line, true);
    EXPECT_EQ(line, ReferenceEncipher("aaaaaaaaaaaaa", seed, std::vector<unsigned char>(13, 0xC7)));
    EXPECT_GT(std::set<char>(line.begin(), line.end()).size(), 1u) << "equal characters have their own draws";
}

TEST(KeyStream, ThirtyTwoBytePasswordShiftsKeyByOne) {
    QByteArray password;
    for (int i = 0; i < kMaxPasswordBytes; ++i)
        password.append(char(200 + i));
    int inner = 0, outer = 0;
    const std::uint32_t seed = ReferenceSeed(password, &inner, &outer);
    EXPECT_EQ(inner, 32);
    EXPECT_EQ(outer, 1);
    KeyStream stream;
    stream.ComputeRandSeed(password);
    ASSERT_EQ(stream.CipherSeed, seed);
    const QByteArray plain(39, 'x');
    std::vector<unsigned char> keys;
    for (int j = 0; j < plain.size(); ++j)
        keys.push_back(static_cast<unsigned char>(password[(j + 1) % 32]));
    EXPECT_EQ(keys[0], 201);  // position 0: the second byte
    EXPECT_EQ(keys[31], 200); // position 31: the first byte
    QByteArray line = plain;
    stream.Crypt(line, true);
    EXPECT_EQ(line, ReferenceEncipher(plain, seed, keys));
}

TEST(KeyStream, LongerPasswordsUseTheirFirst32Bytes) {
    const QByteArray longer = QByteArray(32, 'p') + "tail";
    KeyStream a, b;
    a.ComputeRandSeed(longer);
    b.ComputeRandSeed(QByteArray(32, 'p'));
    EXPECT_EQ(a.CipherSeed, b.CipherSeed);
    QByteArray x(50, 'q'), y(50, 'q');
    a.Crypt(x, true);
    b.Crypt(y, true);
    EXPECT_EQ(x, y);
}

TEST(KeyStream, OutputStaysInRangeForEveryInputByte) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    for (const bool encipher : {true, false}) {
        KeyStream stream;
        stream.ComputeRandSeed(QByteArrayView("\x00\xFF k", 4));
        QByteArray line = all;
        stream.Crypt(line, encipher);
        for (const char c : line)
            EXPECT_GE(static_cast<unsigned char>(c), 32);
    }
}

TEST(KeyStream, ByteBelow32ComesBackShiftedBy224) {
    for (int b = 0; b < 32; ++b) {
        KeyStream enc, dec;
        enc.ComputeRandSeed("pw");
        dec.ComputeRandSeed("pw");
        QByteArray line(1, char(b));
        enc.Crypt(line, true);
        dec.Crypt(line, false);
        EXPECT_EQ(static_cast<unsigned char>(line[0]), b + 224);
    }
}

TEST(KeyStream, LaterLineNeedsThePassOverTheLinesBeforeIt) {
    KeyStream writer;
    writer.ComputeRandSeed("secret");
    QByteArray first("[Ideas]"), second(" some text");
    writer.Crypt(first, true);
    writer.Crypt(second, true);

    KeyStream fresh;
    fresh.ComputeRandSeed("secret");
    QByteArray firstAlone = first;
    fresh.Crypt(firstAlone, false);
    EXPECT_EQ(firstAlone, QByteArray("[Ideas]"));

    KeyStream skipping;
    skipping.ComputeRandSeed("secret");
    QByteArray secondAlone = second;
    skipping.Crypt(secondAlone, false);
    EXPECT_NE(secondAlone, QByteArray(" some text"));
}

TEST(KeyStream, RandomPassesRoundTripAndPassesDoNotDisturbEachOther) {
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> passwordLength(1, kMaxPasswordBytes), lineLength(0, 120), lineCount(1, 20);
    for (int round = 0; round < 200; ++round) {
        const QByteArray password = RandomBytes(rng, passwordLength(rng), 0, 255);
        std::vector<QByteArray> plain;
        for (int i = lineCount(rng); i > 0; --i)
            plain.push_back(RandomBytes(rng, lineLength(rng), 32, 255));
        // Two passes run interleaved, line by line: each owns its state.
        KeyStream writer, reader;
        writer.ComputeRandSeed(password);
        reader.ComputeRandSeed(password);
        for (const QByteArray& line : plain) {
            QByteArray work = line;
            writer.Crypt(work, true);
            ASSERT_EQ(work.size(), line.size());
            reader.Crypt(work, false);
            ASSERT_EQ(work, line) << "round " << round;
        }
    }
}

// ctest runs these tests as the machine chooses its loop and again with ZELVO_KEY_STREAM=serial.
TEST(KeyStream, SerialLoopWhenAskedFor) {
    if (qgetenv("ZELVO_KEY_STREAM") != "serial")
        GTEST_SKIP() << "the loop the machine chooses";
    EXPECT_FALSE(KeyStream::LanesInUse());
}

// Crypt works on many positions at once; it must give exactly the bytes and the final seed of the
// formula applied one byte after another, for every password length, line length (around the 32-byte
// blocks) and byte value, line after line.
TEST(KeyStream, BlockwiseCryptMatchesTheSerialFormula) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> lineLength(0, 200);
    for (int passwordLength = 1; passwordLength <= kMaxPasswordBytes; ++passwordLength) {
        const QByteArray password = RandomBytes(rng, passwordLength, 0, 255);
        for (const bool encipher : {true, false}) {
            KeyStream stream;
            stream.ComputeRandSeed(password);
            std::uint32_t seed = ReferenceSeed(password);
            ASSERT_EQ(stream.CipherSeed, seed);
            for (int n = 0; n < 100; ++n) {
                // Every length up to 70 once (one, two and three blocks), then random ones.
                const int size = n <= 70 ? n : lineLength(rng);
                const QByteArray plain = RandomBytes(rng, size, 0, 255);
                QByteArray expected = plain;
                KeyStream draws(seed);
                for (int j = 0; j < size; ++j) {
                    const int c = static_cast<unsigned char>(plain[j]) - 32;
                    const int shift =
                        static_cast<unsigned char>(password[(j + 1) % passwordLength]) + int(draws.CipherRandom(256));
                    const int v = ((encipher ? c + shift : c - shift) % 224 + 224) % 224;
                    expected[j] = char(v + 32);
                }
                seed = draws.CipherSeed;
                QByteArray line = plain;
                stream.Crypt(line, encipher);
                ASSERT_EQ(line, expected) << "password length " << passwordLength << ", line length " << size;
                ASSERT_EQ(stream.CipherSeed, seed) << "password length " << passwordLength << ", line length " << size;
            }
        }
    }
}

// A jump of n steps lands where n draws do, from any seed, for jumps up to many mebibytes of lines.
TEST(KeyStream, SkipLandsWhereAsManyDrawsDo) {
    for (const std::uint32_t seed : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
        for (const std::uint64_t steps : {0ull, 1ull, 2ull, 31ull, 32ull, 33ull, 1000ull, 65537ull, 10485761ull}) {
            KeyStream drawn(seed);
            for (std::uint64_t i = 0; i < steps; ++i)
                drawn.CipherRandom(256);
            KeyStream skipped(seed);
            skipped.Skip(steps);
            EXPECT_EQ(skipped.CipherSeed, drawn.CipherSeed) << seed << " " << steps;
        }
    }
}
