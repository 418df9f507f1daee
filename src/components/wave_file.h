// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "components/component.h"
#include "components/notify_event.h"
#include "platform/sound_output.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>
#include <stdexcept>

namespace zelvo::components {

// The errors of TWaveFile, with fixed messages.
class EWaveError : public std::runtime_error {
public:
    explicit EWaveError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString Message() const { return QString::fromStdString(what()); }

    static QString NoWaveData() { return QStringLiteral("No wave data"); }
    static QString ErrorPlaying() { return QStringLiteral("Error playing sound"); }
};

// Carries the bytes of one whole wave file in the stored form of its owner (the binary property
// "Data") and plays them from memory. At design time a sound is taken in by naming its file (WaveName).
class TWaveFile : public TComponent {
    Q_OBJECT
public:
    enum TWavePause : quint8 { wpAsync = 0, wpsSync = 1 };
    Q_ENUM(TWavePause)
    enum TWaveLoop : quint8 { wlNoLoop = 0, wlLoop = 1 };
    Q_ENUM(TWaveLoop)

private:
    Q_PROPERTY(TWaveLoop WaveLoop READ WaveLoop WRITE SetWaveLoop)
    Q_PROPERTY(QString WaveName READ WaveName WRITE SetWaveName)
    Q_PROPERTY(TWavePause WavePause READ WavePause WRITE SetWavePause)
    Q_PROPERTY(zelvo::components::TNotifyEvent OnPlay READ OnPlay WRITE SetOnPlay)
    Q_PROPERTY(zelvo::components::TNotifyEvent OnStop READ OnStop WRITE SetOnStop)

public:
    // `sound` plays the data; without one, Play fails with "Error playing sound".
    explicit TWaveFile(QObject* owner, platform::SoundOutput* sound = nullptr) : TComponent(owner), m_sound(sound) {}

    // Plays the data with the flags of WavePause and WaveLoop; raises EWaveError.
    void Play();
    // Replaces the data by the whole contents of the file; raises EFOpenError when it cannot be opened.
    void LoadWaveFile(const QString& fileName);
    // Replaces the data by the whole contents of the stream: a buffer of the stream's size, filled from
    // its current position (a short read leaves the rest zero).
    void ReadWave(QIODevice& stream);
    // Writes the data to the stream; nothing when there is none.
    void WriteWave(QIODevice& stream) const;
    bool IsEmpty() const { return WaveSize() == 0; }
    bool SameData(const TWaveFile& other) const;

    qsizetype WaveSize() const { return WaveData ? WaveData->size() : 0; }
    // Shared with the sound output, which keeps it while a sound plays from it.
    std::shared_ptr<const QByteArray> Data() const { return WaveData; }

    TWaveLoop WaveLoop() const { return m_waveLoop; }
    void SetWaveLoop(TWaveLoop value) { m_waveLoop = value; }
    QString WaveName() const { return m_waveName; }
    // Keeps the file-name part; unless loading, reads the data from the named file when it exists.
    // An empty name drops the data.
    void SetWaveName(const QString& value);
    TWavePause WavePause() const { return m_wavePause; }
    void SetWavePause(TWavePause value) { m_wavePause = value; }
    TNotifyEvent OnPlay() const { return m_onPlay; }
    void SetOnPlay(const TNotifyEvent& value) { m_onPlay = value; }
    // Stored with the form; the component never fires it.
    TNotifyEvent OnStop() const { return m_onStop; }
    void SetOnStop(const TNotifyEvent& value) { m_onStop = value; }

    void DefineProperties(TFiler& filer) override;

private:
    // Store test of "Data".
    bool DoWrite(const TFiler& filer) const;

    std::shared_ptr<const QByteArray> WaveData; // null when there is no data
    QString m_waveName;
    TWavePause m_wavePause = wpAsync;
    TWaveLoop m_waveLoop = wlNoLoop;
    TNotifyEvent m_onPlay;
    TNotifyEvent m_onStop;
    platform::SoundOutput* m_sound;
};

using TWavePause = TWaveFile::TWavePause;
using TWaveLoop = TWaveFile::TWaveLoop;

} // namespace zelvo::components
