// SPDX-License-Identifier: GPL-3.0-or-later
#include "components/stored_form.h"
#include "components/wave_file.h"
#include "fakes/recording_sound_output.h"
#include "fakes/wave_image.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo::components;
using namespace zelvo::test;

namespace {

void load(TWaveFile& wave, QByteArray bytes) {
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    wave.ReadWave(in);
}

QByteArray dataOf(const TWaveFile& wave) { return wave.Data() ? *wave.Data() : QByteArray(); }

// The stored form of a binary "Data" property with these bytes.
QByteArray storedData(const QByteArray& bytes) {
    return le(4, 4) + "Data" + char(6) + le(quint32(bytes.size()), 4) + bytes;
}

// Records Loaded and what the component saw while its properties were read.
class TWatchedWaveFile : public TWaveFile {
    Q_OBJECT
public:
    using TWaveFile::TWaveFile;
    int loadedCalls = 0;
    bool loadingWhileNamed = false;

    void SetWaveName(const QString& value) {
        loadingWhileNamed = isLoading();
        TWaveFile::SetWaveName(value);
    }

protected:
    void Loaded() override { ++loadedCalls; }

private:
    Q_PROPERTY(QString WaveName READ WaveName WRITE SetWaveName)
};

// The form that owns a component: its methods are the stored event handlers.
class Form : public QObject {
    Q_OBJECT
public:
    int plays = 0;
    Q_INVOKABLE void AboutWavePlay(zelvo::components::TComponent* sender) {
        if (sender)
            ++plays;
    }
};

TEST(StoredForm, WritingAndReadingGivesAnEqualComponent) {
    TWatchedWaveFile written(nullptr);
    written.SetName("AboutWave");
    load(written, pcmWave());
    written.BeginLoading(); // a name only, no file looked for
    written.SetWaveName("zelvo.wav");
    written.AbortLoading();
    written.SetWavePause(TWaveFile::wpsSync);
    written.SetWaveLoop(TWaveFile::wlLoop);
    const QByteArray stored = WriteComponentToBytes(written);
    EXPECT_TRUE(stored.contains(storedData(pcmWave()))) << "Data is its byte count and exactly its bytes";

    TWatchedWaveFile read(nullptr);
    ASSERT_EQ(ReadComponentFromBytes(stored, read), std::nullopt);
    EXPECT_TRUE(read.SameData(written));
    EXPECT_EQ(read.Name(), "AboutWave");
    EXPECT_EQ(read.WaveName(), "zelvo.wav");
    EXPECT_EQ(read.WavePause(), TWaveFile::wpsSync);
    EXPECT_EQ(read.WaveLoop(), TWaveFile::wlLoop);
    EXPECT_TRUE(read.loadingWhileNamed);
    EXPECT_FALSE(read.isLoading());
    EXPECT_EQ(read.loadedCalls, 1);
}

TEST(StoredForm, AComponentWithoutDataStoresNoDataButAlwaysItsEnumerations) {
    TWaveFile wave(nullptr);
    const QByteArray stored = WriteComponentToBytes(wave);
    EXPECT_FALSE(stored.contains("Data"));
    EXPECT_TRUE(stored.contains("WaveLoop") && stored.contains("wlNoLoop"));
    EXPECT_TRUE(stored.contains("WavePause") && stored.contains("wpAsync"));
    EXPECT_FALSE(stored.contains("WaveName")); // empty: the default
}

// While stored data is read, WaveName never reaches for a file: the sound comes from "Data" only.
TEST(StoredForm, ReadingSetsWaveNameWithoutTouchingTheFileSystem) {
    QTemporaryDir dir;
    {
        QFile file(dir.filePath("zelvo.wav"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pcmWave());
    }
    TWaveFile named(nullptr);
    named.BeginLoading();
    named.SetWaveName("zelvo.wav");
    named.AbortLoading();
    const QByteArray stored = WriteComponentToBytes(named);

    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TWaveFile read(nullptr);
    const std::optional<QString> error = ReadComponentFromBytes(stored, read);
    QDir::setCurrent(before);
    ASSERT_EQ(error, std::nullopt);
    EXPECT_EQ(read.WaveName(), "zelvo.wav");
    EXPECT_TRUE(read.IsEmpty());
}

TEST(StoredForm, TheStoreTestComparesWithTheAncestor) {
    const QByteArray sound = pcmWave(), other = pcmWave(1, 8000, 8, 9);
    TComponent notAWave(nullptr);
    struct Case {
        const char* what;
        QByteArray mine;
        QByteArray ancestors; // null: the ancestor is not a TWaveFile
        bool stored;
    };
    const Case cases[] = {
        {"same sound as the ancestor", sound, sound, false}, {"another sound", sound, other, true},
        {"no sound over the ancestor's", {}, sound, true},   {"neither has a sound", {}, QByteArray(""), false},
        {"ancestor of another kind", sound, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWaveFile mine(nullptr), ancestor(nullptr);
        load(mine, c.mine);
        load(ancestor, c.ancestors);
        const TComponent* base = c.ancestors.isNull() ? &notAWave : static_cast<const TComponent*>(&ancestor);
        const QByteArray stored = WriteComponentToBytes(mine, base);
        EXPECT_EQ(stored.contains(storedData(c.mine)), c.stored);

        // Read over a component that holds the ancestor's sound, as an inherited form is.
        TWaveFile read(nullptr);
        load(read, c.ancestors);
        ASSERT_EQ(ReadComponentFromBytes(stored, read), std::nullopt);
        EXPECT_EQ(dataOf(read), c.stored ? c.mine : c.ancestors);
    }
}

TEST(StoredForm, EventsAreStoredByHandlerNameAndBoundToTheForm) {
    zelvo::test::RecordingSoundOutput sound;
    TWaveFile written(nullptr);
    load(written, pcmWave());
    written.SetOnPlay(TNotifyEvent([](TComponent*) {}, "AboutWavePlay"));
    written.SetOnStop(TNotifyEvent([](TComponent*) {})); // bound in code only: not stored
    const QByteArray stored = WriteComponentToBytes(written);

    Form form;
    TWaveFile read(&form, &sound);
    ASSERT_EQ(ReadComponentFromBytes(stored, read, &form), std::nullopt);
    EXPECT_EQ(read.OnPlay().name, "AboutWavePlay");
    EXPECT_FALSE(read.OnStop());
    read.Play();
    EXPECT_EQ(form.plays, 1);

    QObject noHandlers;
    TWaveFile orphan(nullptr);
    EXPECT_EQ(ReadComponentFromBytes(stored, orphan, &noHandlers),
              QString("Error reading .OnPlay: Method AboutWavePlay does not exist"));
    EXPECT_FALSE(orphan.isLoading());
}

// Damaged stored data fails with a message, never reads outside the data, and leaves the component
// out of its loading state.
TEST(StoredForm, DamagedDataFailsCleanly) {
    TWaveFile source(nullptr);
    source.SetName("AboutWave");
    load(source, pcmWave());
    const QByteArray good = WriteComponentToBytes(source);
    auto replaced = [&](const QByteArray& from, const QByteArray& to) { return QByteArray(good).replace(from, to); };

    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"wrong signature", "XFRM" + good.mid(4)},
        {"wrong version", good.left(4) + char(9) + good.mid(5)},
        {"no component", good.left(5) + char(7)},
        {"another class", replaced("zelvo::components::TWaveFile", "zelvo::components::TWaveFilX")},
        {"unknown property", replaced("WavePause", "WavePausX")},
        {"unknown binary property", replaced("Data", "Dat0")},
        {"unknown enumeration value", replaced("wlNoLoop", "wlNoLoo0")},
        {"wrong value type",
         replaced("WavePause" + QByteArray(1, char(2)) + le(7, 4), "WavePause" + QByteArray(1, char(1)) + le(7, 4))},
        {"huge byte count",
         replaced(storedData(pcmWave()).left(13), storedData(pcmWave()).left(9) + le(0x7FFFFFFF, 4))},
        {"trailing component missing its end", good.chopped(1)},
    };
    for (const auto& [what, data] : cases) {
        SCOPED_TRACE(what);
        ASSERT_NE(data, good);
        TWaveFile read(nullptr);
        const std::optional<QString> error = ReadComponentFromBytes(data, read);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->isEmpty());
        EXPECT_FALSE(read.isLoading());
    }

    for (qsizetype n = 0; n < good.size(); ++n) {
        TWaveFile read(nullptr);
        EXPECT_TRUE(ReadComponentFromBytes(good.left(n), read)) << "cut at " << n;
        EXPECT_FALSE(read.isLoading());
    }
    for (qsizetype i = 0; i < good.size(); ++i)
        for (char value : {'\0', '\x01', '\x7F', '\xFF'}) {
            QByteArray data = good;
            data[i] = value;
            TWaveFile read(nullptr);
            ReadComponentFromBytes(data, read); // either is fine; no crash, no stray read
            EXPECT_FALSE(read.isLoading());
        }
}

} // namespace

#include "stored_form_test.moc"
