// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakes/wave_image.h"
#include "platform/plugin_sound_output.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zelvo::platform;
using namespace zelvo::test;

namespace {

// Whether a shared object whose path contains `name` is mapped into this process.
bool Mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    EXPECT_TRUE(maps.open(QIODevice::ReadOnly));
    return maps.readAll().contains(name);
}

const SoundFlags kAsync = SoundFlag::Memory | SoundFlag::Async;

TEST(PluginSoundOutput, WithoutAUsablePluginPlaysNothing) {
    struct Case {
        const char* what;
        QByteArray file; // the plugin file's content; null: no file
    };
    const Case cases[] = {
        {"no plugin", {}},
        {"a damaged plugin", "not a shared object"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (!c.file.isNull()) {
            QFile file(folder.filePath(QLatin1String(PluginSoundOutput::kFileName)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.file);
        }
        PluginSoundOutput output({folder.path()});
        for (int i = 0; i < 2; ++i) // the second sound does not look again, and fails the same way
            EXPECT_FALSE(output.PlaySound(std::make_shared<const QByteArray>(pcmWave()), kAsync)) << c.what;
        EXPECT_FALSE(output.isLoaded()) << c.what;
    }
    EXPECT_FALSE(Mapped("libQt6Multimedia"));
}

TEST(PluginSoundOutput, LoadsTheSoundLibrariesOnlyWithTheFirstSound) {
    EXPECT_FALSE(Mapped("libQt6Multimedia"));
    EXPECT_FALSE(Mapped("libpulse"));
    // The plugin's folder comes after one without it.
    QTemporaryDir empty;
    PluginSoundOutput output({empty.path(), QStringLiteral(ZELVO_SOUND_PLUGIN_FOLDER)});
    EXPECT_FALSE(output.isLoaded());
    EXPECT_FALSE(Mapped(PluginSoundOutput::kFileName));

    // Refused by the real output (not a wave), whatever the machine's sound devices.
    EXPECT_FALSE(output.PlaySound(std::make_shared<const QByteArray>("not a wave"), kAsync));
    EXPECT_TRUE(output.isLoaded());
    EXPECT_TRUE(Mapped(PluginSoundOutput::kFileName));
    EXPECT_TRUE(Mapped("libQt6Multimedia"));
}

} // namespace
