// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt_sound_output.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>
#include <QTimer>
#include <cstring>
#include <limits>
#include <utility>

namespace zelvo::platform {

namespace {

// The samples of one image, read in place; wraps around to the start when looping. Holds the image.
class SampleReader final : public QIODevice {
public:
    SampleReader(std::shared_ptr<const QByteArray> image, const WaveInfo& info, bool loop, QObject* parent)
        : QIODevice(parent), m_image(std::move(image)), m_begin(info.dataOffset), m_size(info.dataSize), m_loop(loop) {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        return (m_loop ? std::numeric_limits<qint32>::max() : m_size - m_pos) + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        qint64 done = 0;
        while (done < maxSize) {
            if (m_pos == m_size) {
                if (!m_loop)
                    break;
                m_pos = 0;
            }
            const qint64 n = std::min(maxSize - done, m_size - m_pos);
            std::memcpy(data + done, m_image->constData() + m_begin + m_pos, size_t(n));
            m_pos += n;
            done += n;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::shared_ptr<const QByteArray> m_image;
    qint64 m_begin;
    qint64 m_size;
    qint64 m_pos = 0;
    bool m_loop;
};

} // namespace

QtSoundOutput::QtSoundOutput(QObject* parent) : QObject(parent) {}

QtSoundOutput::~QtSoundOutput() { Stop(); }

bool QtSoundOutput::PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) {
    Stop();
    if (!wave || !flags.testFlag(SoundFlag::Memory))
        return false;
    const std::optional<WaveInfo> info = ParseWave(*wave);
    if (!info)
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(info->sampleRate);
    format.setChannelCount(info->channels);
    format.setSampleFormat(info->bitsPerSample == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return false;
    if (info->dataSize == 0)
        return true; // a valid sound without samples: played at once

    const bool sync = !flags.testFlag(SoundFlag::Async);
    // A synchronous loop would never return; like the system, play it once.
    const bool loop = !sync && flags.testFlag(SoundFlag::Loop);
    m_sink = new QAudioSink(device, format, this);
    auto* reader = new SampleReader(std::move(wave), *info, loop, m_sink);
    QAudioSink* sink = m_sink;
    const quint64 sound = ++m_sound;
    // Never stopped inside the sink's own signal: that leaves the audio backend with freed state.
    connect(sink, &QAudioSink::stateChanged, this, [this, sound](QAudio::State state) {
        if (state == QAudio::StoppedState) // an error of the device
            QMetaObject::invokeMethod(
                this, [this, sound] { finished(sound); }, Qt::QueuedConnection);
    });
    // The backend's idle state only says that all samples are handed over, not that they were heard, so
    // a sound that does not loop ends after its own length.
    const qint64 lengthMs = info->dataSize * 1000 / (qint64(info->sampleRate) * info->bytesPerFrame());
    if (!loop)
        QTimer::singleShot(int(std::min<qint64>(lengthMs, 3600000)) + kTailMs, this,
                           [this, sound] { finished(sound); });
    sink->start(reader);
    if (sink->error() != QAudio::NoError) {
        Stop();
        return false;
    }
    if (sync) {
        QEventLoop wait;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &wait, &QEventLoop::quit);
        connect(this, &QtSoundOutput::stopped, &wait, &QEventLoop::quit);
        limit.start(int(std::min<qint64>(lengthMs, 3600000)) + kSyncSlackMs);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        Stop();
    }
    return true;
}

void QtSoundOutput::Stop() {
    if (!m_sink)
        return;
    QAudioSink* sink = std::exchange(m_sink, nullptr);
    sink->stop();
    // The reader, and with it the image, goes with the sink, after the sink has stopped pulling samples.
    delete sink;
    Q_EMIT stopped();
}

void QtSoundOutput::finished(quint64 sound) {
    if (sound == m_sound)
        Stop();
}

} // namespace zelvo::platform
