// SPDX-License-Identifier: GPL-3.0-or-later
// The WAVE parser of the sound output on any bytes: what it accepts lies inside the image.
#include "platform/sound_output.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zelvo::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView image(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto info = ParseWave(image);
    if (!info)
        return 0;
    if (info->channels < 1 || info->channels > 2 || (info->bitsPerSample != 8 && info->bitsPerSample != 16) ||
        info->sampleRate <= 0)
        std::abort();
    if (info->dataOffset < 0 || info->dataSize < 0 || info->dataOffset + info->dataSize > image.size())
        std::abort();
    if (info->dataSize % info->bytesPerFrame() != 0)
        std::abort();
    return 0;
}
