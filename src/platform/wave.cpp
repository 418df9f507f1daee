// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound_output.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace zelvo::platform {

namespace {

quint32 le32(QByteArrayView bytes, qsizetype at) { return qFromLittleEndian<quint32>(bytes.data() + at); }
quint16 le16(QByteArrayView bytes, qsizetype at) { return qFromLittleEndian<quint16>(bytes.data() + at); }

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatExtensible = 0xFFFE;

// Reads the fmt chunk; nullopt unless it describes PCM that we can play.
std::optional<WaveInfo> parseFormat(QByteArrayView chunk) {
    if (chunk.size() < 16)
        return std::nullopt;
    quint16 tag = le16(chunk, 0);
    if (tag == kFormatExtensible) {
        // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of the sub-format GUID.
        if (chunk.size() < 40 || le16(chunk, 16) < 22)
            return std::nullopt;
        tag = le16(chunk, 24);
    }
    if (tag != kFormatPcm)
        return std::nullopt;
    WaveInfo info;
    info.channels = le16(chunk, 2);
    const quint32 rate = le32(chunk, 4);
    const quint16 blockAlign = le16(chunk, 12);
    info.bitsPerSample = le16(chunk, 14);
    if (info.channels < 1 || info.channels > 2 || (info.bitsPerSample != 8 && info.bitsPerSample != 16))
        return std::nullopt;
    if (rate < 1000 || rate > 384000 || blockAlign != info.bytesPerFrame())
        return std::nullopt;
    info.sampleRate = int(rate);
    return info;
}

} // namespace

std::optional<WaveInfo> ParseWave(QByteArrayView image) {
    if (image.size() < 12 || std::memcmp(image.data(), "RIFF", 4) != 0 || std::memcmp(image.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The RIFF size may be wrong in files written by careless tools; never look past the image itself.
    const qint64 end = std::min<qint64>(image.size(), 8 + qint64(le32(image, 4)));
    std::optional<WaveInfo> format;
    qint64 at = 12;
    while (at + 8 <= end) {
        const QByteArrayView id = image.sliced(at, 4);
        const qint64 size = le32(image, at + 4);
        const qint64 body = at + 8;
        const qint64 available = std::min(size, end - body);
        if (id == "fmt ") {
            if (available < size)
                return std::nullopt;
            format = parseFormat(image.sliced(body, available));
            if (!format)
                return std::nullopt;
        } else if (id == "data") {
            if (!format) // the format must come first
                return std::nullopt;
            format->dataOffset = body;
            format->dataSize = available - available % format->bytesPerFrame();
            return format;
        }
        at = body + size + (size & 1); // chunks are padded to an even length
    }
    return std::nullopt;
}

} // namespace zelvo::platform
