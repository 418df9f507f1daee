// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound_output.h"

#include <QObject>

class QAudioSink;

namespace zelvo::platform {

// The Qt implementation: QAudioSink on the default output device, pulling the samples straight from
// the image. The image is held until the sound has stopped, so a sound never plays from freed data,
// whatever the caller does with its own reference.
class QtSoundOutput final : public QObject, public SoundOutput {
    Q_OBJECT
public:
    explicit QtSoundOutput(QObject* parent = nullptr);
    ~QtSoundOutput() override;

    bool PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) override;
    // Stops the sound that is playing, if any, and lets go of its data.
    void Stop();
    bool isPlaying() const { return m_sink != nullptr; }

    // Longest wait of a synchronous sound beyond its own length, so a stalled device cannot hang us.
    static constexpr int kSyncSlackMs = 2000;
    // Time left to the device after the sound's length, before it is stopped.
    static constexpr int kTailMs = 100;

Q_SIGNALS:
    // The sound has ended or was stopped, and its data let go.
    void stopped();

private:
    void finished(quint64 sound);

    QAudioSink* m_sink = nullptr; // owns the sample reader (its child), which owns the image
    quint64 m_sound = 0;          // counts the sounds, so a late end of one never stops the next
};

} // namespace zelvo::platform
