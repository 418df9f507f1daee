#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QObject>
#include <memory>
#include <optional>

class QAudioSink;

namespace zelvo::platform {

// Flags of PlaySound, with the values of SND_SYNC, SND_ASYNC, SND_MEMORY and SND_LOOP (macros on Windows,
// so not their names); a sound is always given as a memory image.
enum class SoundFlag : unsigned {
    Sync = 0,   // return when the sound has ended
    Async = 1,  // return at once, the sound plays on
    Memory = 4, // the sound is a whole wave file in memory
    Loop = 8,   // repeat until the next sound (asynchronous sounds only)
};
Q_DECLARE_FLAGS(SoundFlags, SoundFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(SoundFlags)

// Where the samples of a RIFF WAVE image are and how to play them.
struct WaveInfo {
    int channels = 0;         // 1 or 2
    int sampleRate = 0;       // samples per second
    int bitsPerSample = 0;    // 8 (unsigned) or 16 (signed, little-endian)
    qsizetype dataOffset = 0; // first sample byte within the image
    qsizetype dataSize = 0;   // whole frames of sample bytes that the image really holds

    int bytesPerFrame() const { return channels * bitsPerSample / 8; }
};

// Parses a RIFF WAVE image of PCM samples (8 or 16 bits, mono or stereo). Any damage that leaves the
// format unknown gives nullopt; a data chunk longer than the image is cut to the bytes that are there.
std::optional<WaveInfo> ParseWave(QByteArrayView image);

// Plays a wave image from memory, as PlaySound does.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    // Plays `wave` (the whole wave file) with the given flags; false when there is no output device or
    // the data cannot be played. Starting a sound stops the one playing before.
    virtual bool PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) = 0;
};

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
