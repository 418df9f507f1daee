// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFlags>
#include <QObject>
#include <memory>
#include <optional>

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

// What the sound plugin offers: the real sound output, created when the first sound is played.
class SoundOutputFactory {
public:
    virtual ~SoundOutputFactory() = default;
    virtual std::unique_ptr<SoundOutput> CreateSoundOutput() = 0;
};

} // namespace zelvo::platform

#define ZELVO_SOUND_OUTPUT_FACTORY_IID "org.zelvo.SoundOutputFactory/1"
Q_DECLARE_INTERFACE(zelvo::platform::SoundOutputFactory, ZELVO_SOUND_OUTPUT_FACTORY_IID)
