// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound_output.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace zelvo::platform {

// The program's sound output. Qt Multimedia and the sound server's libraries cost nearly 2 MiB of
// memory once loaded, and only the About box makes a sound, so they live in a plugin that is loaded
// when the first sound is played. Without the plugin (or when it does not load) no sound can be
// played, as without an output device.
class PluginSoundOutput final : public SoundOutput {
public:
    // The plugin's file name, looked for in each of `folders` in turn.
    static constexpr const char* kFileName = "zelvo-sound.so";
    // Where the plugin is: next to the program (a program folder, or the build), then the
    // installed plugin folder relative to the program.
    static QStringList DefaultFolders();

    explicit PluginSoundOutput(QStringList folders = DefaultFolders());
    ~PluginSoundOutput() override;

    bool PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) override;
    bool isLoaded() const { return m_output != nullptr; }

private:
    SoundOutput* output();

    QStringList m_folders;
    std::unique_ptr<SoundOutput> m_output;
    bool m_tried = false; // a plugin that failed to load is not looked for again
};

} // namespace zelvo::platform
