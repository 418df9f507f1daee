// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/wave_image.h"
#include "platform/qt_sound_output.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <gtest/gtest.h>

using namespace zelvo::platform;
using namespace zelvo::test;

namespace {

struct GoodCase {
    const char* what;
    QByteArray image;
    int channels, rate, bits;
    qsizetype offset, size;
};

TEST(ParseWave, ReadsThePlayableFormats) {
    const QByteArray samples(10, 'x');
    const QByteArray odd = riffChunk("LIST", "abc"); // odd length: padded to 4
    QByteArray extensible = le(0xFFFE, 2) + pcmFormat(2, 22050, 16).mid(2) + le(22, 2) + le(16, 2) + le(3, 4) +
                            le(1, 2) + QByteArray(14, '\x11');
    const QByteArray longData = riffWave(riffChunk("fmt ", pcmFormat(1, 8000, 8)) + "data" + le(1000, 4) + "12345");
    const QByteArray badRiffSize = [] {
        QByteArray image = pcmWave(1, 11025, 8, 4);
        image.replace(4, 4, le(0xFFFFFFF0, 4));
        return image;
    }();
    const GoodCase cases[] = {
        {"mono 8-bit", pcmWave(1, 11025, 8, 64), 1, 11025, 8, 44, 64},
        {"stereo 16-bit", pcmWave(2, 44100, 16, 5), 2, 44100, 16, 44, 20},
        {"odd chunk before data",
         riffWave(riffChunk("fmt ", pcmFormat(1, 11025, 8)) + odd + riffChunk("data", samples)), 1, 11025, 8, 44 + 12,
         10},
        {"extensible PCM", riffWave(riffChunk("fmt ", extensible) + riffChunk("data", samples)), 2, 22050, 16,
         12 + 8 + 40 + 8, 8},
        {"data longer than the image", longData, 1, 8000, 8, 44, 5},
        {"RIFF size past the end", badRiffSize, 1, 11025, 8, 44, 4},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<WaveInfo> info = ParseWave(c.image);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->channels, c.channels);
        EXPECT_EQ(info->sampleRate, c.rate);
        EXPECT_EQ(info->bitsPerSample, c.bits);
        EXPECT_EQ(info->dataOffset, c.offset);
        EXPECT_EQ(info->dataSize, c.size);
    }
}

TEST(ParseWave, RefusesDamagedOrUnplayableImages) {
    const QByteArray data = riffChunk("data", QByteArray(8, 'x'));
    auto withFormat = [&](QByteArray format) { return riffWave(riffChunk("fmt ", format) + data); };
    QByteArray compressed = pcmFormat(1, 11025, 8);
    compressed[0] = 2;
    QByteArray wrongAlign = pcmFormat(2, 11025, 16);
    wrongAlign[12] = 3;
    QByteArray notRiff = pcmWave();
    notRiff[0] = 'X';
    QByteArray notWave = pcmWave();
    notWave[8] = 'X';
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"header only", QByteArray("RIFF\4\0\0\0WAVE")},
        {"not RIFF", notRiff},
        {"not WAVE", notWave},
        {"no fmt", riffWave(data)},
        {"data before fmt", riffWave(data + riffChunk("fmt ", pcmFormat(1, 11025, 8)))},
        {"fmt too short", withFormat(pcmFormat(1, 11025, 8).left(14))},
        {"compressed", withFormat(compressed)},
        {"three channels", withFormat(pcmFormat(3, 11025, 8))},
        {"24 bits", withFormat(pcmFormat(1, 11025, 24))},
        {"rate 0", withFormat(pcmFormat(1, 0, 8))},
        {"block align wrong", withFormat(wrongAlign)},
        {"fmt cut short", riffWave("fmt " + le(16, 4) + pcmFormat(1, 11025, 8).left(10))},
        {"no data chunk", riffWave(riffChunk("fmt ", pcmFormat(1, 11025, 8)))},
        {"huge chunk size", riffWave("JUNK" + le(0xFFFFFFFF, 4) + riffChunk("fmt ", pcmFormat(1, 11025, 8)) + data)},
    };
    for (const auto& [what, image] : cases)
        EXPECT_FALSE(ParseWave(image)) << what;
}

// Every cut and every changed byte of a good image is parsed without reading outside it (the sanitizer
// build checks that); whatever is accepted lies inside the image.
TEST(ParseWave, StaysInsideDamagedImages) {
    const QByteArray good = riffWave(riffChunk("fmt ", pcmFormat(2, 11025, 16)) + riffChunk("LIST", "abc") +
                                     riffChunk("data", QByteArray(16, 'x')));
    auto check = [](const QByteArray& image) {
        if (const std::optional<WaveInfo> info = ParseWave(image)) {
            EXPECT_LE(info->dataOffset + info->dataSize, image.size());
            EXPECT_EQ(info->dataSize % info->bytesPerFrame(), 0);
        }
    };
    for (qsizetype n = 0; n <= good.size(); ++n)
        check(good.left(n));
    for (qsizetype i = 0; i < good.size(); ++i)
        for (char value : {'\0', '\x01', '\x7F', '\xFF'}) {
            QByteArray image = good;
            image[i] = value;
            check(image);
        }
}

TEST(QtSoundOutput, RefusesWhatCannotBePlayed) {
    QtSoundOutput output;
    EXPECT_FALSE(output.PlaySound(nullptr, SoundFlag::Memory | SoundFlag::Async));
    const SoundFlags async = SoundFlag::Memory | SoundFlag::Async;
    EXPECT_FALSE(output.PlaySound(std::make_shared<const QByteArray>("not a wave"), async));
    EXPECT_FALSE(output.PlaySound(std::make_shared<const QByteArray>(pcmWave()), SoundFlag::Async)); // not from memory
    EXPECT_FALSE(output.isPlaying());
}

TEST(QtSoundOutput, PlaysWhenThereIsADeviceAndKeepsTheData) {
    QtSoundOutput output;
    std::weak_ptr<const QByteArray> held;
    {
        auto wave = std::make_shared<const QByteArray>(pcmWave(1, 11025, 8, 11025));
        held = wave;
        const bool played = output.PlaySound(std::move(wave), SoundFlag::Memory | SoundFlag::Async);
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            EXPECT_FALSE(played);
            return;
        }
        ASSERT_TRUE(played);
    }
    // The caller's reference is gone; the player still holds the bytes it plays from.
    EXPECT_TRUE(output.isPlaying());
    EXPECT_FALSE(held.expired());
    output.Stop();
    EXPECT_FALSE(output.isPlaying());
    EXPECT_TRUE(held.expired());

    // A new sound stops the one before and lets go of its data; a sound that ends does the same.
    auto first = std::make_shared<const QByteArray>(pcmWave(1, 11025, 8, 11025));
    held = first;
    ASSERT_TRUE(output.PlaySound(std::move(first), SoundFlag::Memory | SoundFlag::Async | SoundFlag::Loop));
    auto second = std::make_shared<const QByteArray>(pcmWave(1, 11025, 8, 1100));
    std::weak_ptr<const QByteArray> heldSecond = second;
    ASSERT_TRUE(output.PlaySound(std::move(second), SoundFlag::Memory | SoundFlag::Async));
    EXPECT_TRUE(held.expired());
    for (QDeadlineTimer left(3000); !heldSecond.expired() && !left.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(heldSecond.expired());
    EXPECT_FALSE(output.isPlaying());

    // A synchronous sound of 0.3 s returns when it has been heard, well within its bound.
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(output.PlaySound(std::make_shared<const QByteArray>(pcmWave(1, 11025, 8, 3300)),
                                 SoundFlag::Memory | SoundFlag::Sync));
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 300 + QtSoundOutput::kSyncSlackMs);
    EXPECT_FALSE(output.isPlaying());
}

} // namespace
