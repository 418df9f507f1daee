// SPDX-License-Identifier: GPL-3.0-or-later
// The sound plugin: Qt Multimedia and the sound server's client libraries, loaded by the program only
// when it first plays a sound.
#include "platform/qt_sound_output.h"

#include <QObject>
#include <QtPlugin>

namespace zelvo::platform {

class QtSoundOutputFactory final : public QObject, public SoundOutputFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZELVO_SOUND_OUTPUT_FACTORY_IID)
    Q_INTERFACES(zelvo::platform::SoundOutputFactory)
public:
    std::unique_ptr<SoundOutput> CreateSoundOutput() override { return std::make_unique<QtSoundOutput>(); }
};

} // namespace zelvo::platform

#include "sound_plugin.moc"
