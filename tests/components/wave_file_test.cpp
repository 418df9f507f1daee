// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/stored_form.h"
#include "components/wave_file.h"
#include "fakes/recording_sound_output.h"
#include "fakes/wave_image.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo::components;
using namespace zelvo::platform;
using namespace zelvo::test;

namespace {

QByteArray bytesOf(const TWaveFile& wave) {
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    wave.WriteWave(out);
    return out.data();
}

void load(TWaveFile& wave, const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer in(&copy);
    in.open(QIODevice::ReadOnly);
    wave.ReadWave(in);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

TEST(TWaveFile, StartsEmptyAndRefusesToPlayWithoutData) {
    RecordingSoundOutput sound;
    TWaveFile wave(nullptr, &sound);
    EXPECT_TRUE(wave.IsEmpty());
    EXPECT_EQ(wave.WaveName(), QString());
    EXPECT_EQ(wave.WavePause(), TWaveFile::wpAsync);
    EXPECT_EQ(wave.WaveLoop(), TWaveFile::wlNoLoop);
    bool fired = false;
    wave.SetOnPlay(TNotifyEvent([&](TComponent*) { fired = true; }));
    try {
        wave.Play();
        FAIL() << "Play without data must raise";
    } catch (const EWaveError& error) {
        EXPECT_EQ(error.Message(), "No wave data");
    }
    EXPECT_FALSE(fired);
    EXPECT_TRUE(sound.calls.empty());
}

TEST(TWaveFile, HandsTheFlagsOfPauseAndLoopToTheOutputUnchanged) {
    struct Case {
        TWavePause pause;
        TWaveLoop loop;
        SoundFlags flags;
    };
    const Case cases[] = {
        {TWaveFile::wpAsync, TWaveFile::wlNoLoop, SoundFlag::Memory | SoundFlag::Async},
        {TWaveFile::wpsSync, TWaveFile::wlNoLoop, SoundFlag::Memory | SoundFlag::Sync},
        {TWaveFile::wpAsync, TWaveFile::wlLoop, SoundFlag::Memory | SoundFlag::Async | SoundFlag::Loop},
        // no sense, passed as is
        {TWaveFile::wpsSync, TWaveFile::wlLoop, SoundFlag::Memory | SoundFlag::Sync | SoundFlag::Loop},
    };
    for (const Case& c : cases) {
        RecordingSoundOutput sound;
        TWaveFile wave(nullptr, &sound);
        load(wave, pcmWave());
        wave.SetWavePause(c.pause);
        wave.SetWaveLoop(c.loop);
        wave.Play();
        wave.Play(); // the data is not consumed
        ASSERT_EQ(sound.calls.size(), 2u);
        EXPECT_EQ(sound.calls[0].flags.toInt(), c.flags.toInt());
        // Played straight from the component's buffer, not from a copy.
        EXPECT_EQ(sound.calls[0].wave.get(), wave.Data().get());
    }
}

TEST(TWaveFile, FiresOnPlayBeforeTheSoundAndNeverOnStop) {
    RecordingSoundOutput sound;
    TWaveFile wave(nullptr, &sound);
    load(wave, pcmWave());
    std::vector<QString> order;
    TComponent* sender = nullptr;
    wave.SetOnPlay(TNotifyEvent([&](TComponent* s) {
        sender = s;
        order.push_back("OnPlay");
    }));
    wave.SetOnStop(TNotifyEvent([&](TComponent*) { order.push_back("OnStop"); }));
    sound.onPlay = [&] { order.push_back("sound"); };
    wave.Play();
    EXPECT_EQ(order, (std::vector<QString>{"OnPlay", "sound"}));
    EXPECT_EQ(sender, &wave);
}

TEST(TWaveFile, ReportsAFailedSoundAfterOnPlay) {
    RecordingSoundOutput sound;
    sound.result = false;
    for (SoundOutput* output : {static_cast<SoundOutput*>(&sound), static_cast<SoundOutput*>(nullptr)}) {
        TWaveFile wave(nullptr, output);
        load(wave, pcmWave());
        bool fired = false;
        wave.SetOnPlay(TNotifyEvent([&](TComponent*) { fired = true; }));
        try {
            wave.Play();
            FAIL() << "a failed sound must raise";
        } catch (const EWaveError& error) {
            EXPECT_EQ(error.Message(), "Error playing sound");
        }
        EXPECT_TRUE(fired);
    }
}

// A sound handed to the output keeps its bytes however the component lets go of its own.
TEST(TWaveFile, APlayingSoundKeepsItsDataWhenTheComponentDropsIt) {
    const QByteArray bytes = pcmWave();
    RecordingSoundOutput sound;
    const std::function<void(TWaveFile&)> drops[] = {
        [](TWaveFile& w) { w.SetWaveName(QString()); },
        [](TWaveFile& w) { load(w, "other"); },
    };
    for (const auto& drop : drops) {
        TWaveFile wave(nullptr, &sound);
        load(wave, bytes);
        wave.Play();
        drop(wave);
        EXPECT_EQ(*sound.calls.back().wave, bytes);
    }
    {
        auto wave = std::make_unique<TWaveFile>(nullptr, &sound);
        load(*wave, bytes);
        wave->Play();
    }
    EXPECT_EQ(*sound.calls.back().wave, bytes);
}

TEST(TWaveFile, ReadWaveTakesTheStreamSizeAndLeavesAShortReadZero) {
    TWaveFile wave(nullptr);
    QByteArray source = "abcdef";
    QBuffer in(&source);
    in.open(QIODevice::ReadOnly);
    in.seek(2);
    wave.ReadWave(in);
    EXPECT_EQ(bytesOf(wave), QByteArray("cdef\0\0", 6));

    load(wave, QByteArray());
    EXPECT_TRUE(wave.IsEmpty());
    EXPECT_EQ(bytesOf(wave), QByteArray());
}

TEST(TWaveFile, WaveNameKeepsTheFileNamePartAndReadsAnExistingFile) {
    QTemporaryDir dir;
    const QByteArray fileBytes = pcmWave(1, 8000, 8, 3);
    const QString path = writeFile(dir, "chime.wav", fileBytes);
    const QByteArray old = pcmWave(1, 11025, 8, 5);

    struct Case {
        QString value;
        QString name;
        QByteArray data;
    };
    const Case cases[] = {
        {path, "chime.wav", fileBytes},                      // full path: the file is read
        {dir.filePath("missing.wav"), "missing.wav", old},   // no such file: the old data stays
        {"C:\\Sounds\\ding.wav", "ding.wav", old},           // backslashes
        {"d:ding.wav", "ding.wav", old},                     // a drive letter
        {"plain", "plain", old},                             // no separator
        {dir.path(), QFileInfo(dir.path()).fileName(), old}, // a directory is no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        TWaveFile wave(nullptr);
        load(wave, old);
        wave.SetWaveName(c.value);
        EXPECT_EQ(wave.WaveName(), c.name);
        EXPECT_EQ(bytesOf(wave), c.data);
    }
}

TEST(TWaveFile, AnEmptyWaveNameDropsTheData) {
    RecordingSoundOutput sound;
    TWaveFile wave(nullptr, &sound);
    load(wave, pcmWave());
    wave.SetWaveName("zelvo.wav");
    wave.SetWaveName(QString());
    EXPECT_EQ(wave.WaveName(), QString());
    EXPECT_TRUE(wave.IsEmpty());
    EXPECT_THROW(wave.Play(), EWaveError);
    EXPECT_TRUE(sound.calls.empty());
}

TEST(TWaveFile, LoadWaveFileOfAMissingFileRaisesAndKeepsTheData) {
    TWaveFile wave(nullptr);
    load(wave, "keep");
    QTemporaryDir dir;
    try {
        wave.LoadWaveFile(dir.filePath("none.wav"));
        FAIL() << "a missing file must raise";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file " + dir.filePath("none.wav"));
    }
    EXPECT_EQ(bytesOf(wave), "keep");
}

// A descendant has a class of its own.
class TLouderWaveFile : public TWaveFile {
    Q_OBJECT
public:
    using TWaveFile::TWaveFile;
};

TEST(TWaveFile, SameData) {
    struct Case {
        const char* what;
        QByteArray a;
        QByteArray b;
        bool descendant;
        bool same;
    };
    const Case cases[] = {
        {"both empty", {}, {}, false, true},
        {"both empty, other class", {}, {}, true, true},
        {"one empty", "abc", {}, false, false},
        {"the other empty", {}, "abc", false, false},
        {"equal bytes", "abc", "abc", false, true},
        {"equal bytes, other class", "abc", "abc", true, false},
        {"different bytes", "abc", "abd", false, false},
        {"different sizes", "abc", "abcd", false, false},
    };
    for (const Case& c : cases) {
        TWaveFile a(nullptr);
        std::unique_ptr<TWaveFile> b =
            c.descendant ? std::make_unique<TLouderWaveFile>(nullptr) : std::make_unique<TWaveFile>(nullptr);
        load(a, c.a);
        load(*b, c.b);
        EXPECT_EQ(a.SameData(*b), c.same) << c.what;
        EXPECT_EQ(b->SameData(a), c.same) << c.what;
    }
}

} // namespace

#include "wave_file_test.moc"
