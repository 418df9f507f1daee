// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QtEndian>

namespace zelvo::test {

// A little-endian 16- or 32-bit field.
inline QByteArray le(quint32 value, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

// A chunk of a RIFF file, padded to an even length.
inline QByteArray riffChunk(const char id[4], const QByteArray& body) {
    QByteArray out = QByteArray(id, 4) + le(quint32(body.size()), 4) + body;
    if (body.size() % 2)
        out += '\0';
    return out;
}

// The body of a PCM fmt chunk.
inline QByteArray pcmFormat(int channels, int rate, int bits) {
    const int align = channels * bits / 8;
    return le(1, 2) + le(quint32(channels), 2) + le(quint32(rate), 4) + le(quint32(rate * align), 4) +
           le(quint32(align), 2) + le(quint32(bits), 2);
}

// A whole RIFF WAVE image from its chunks.
inline QByteArray riffWave(const QByteArray& chunks) {
    return "RIFF" + le(quint32(4 + chunks.size()), 4) + "WAVE" + chunks;
}

// A short PCM wave: `frames` frames of a simple ramp.
inline QByteArray pcmWave(int channels = 1, int rate = 11025, int bits = 8, int frames = 64) {
    QByteArray samples;
    for (int i = 0; i < frames * channels * bits / 8; ++i)
        samples += char(i * 7);
    return riffWave(riffChunk("fmt ", pcmFormat(channels, rate, bits)) + riffChunk("data", samples));
}

} // namespace zelvo::test
