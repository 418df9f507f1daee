// SPDX-License-Identifier: GPL-3.0-or-later
// The stored-form reader on any bytes, into the sound component that carries its wave in a form.
#include "components/stored_form.h"
#include "components/wave_file.h"

#include <cstddef>
#include <cstdint>

using namespace zelvo::components;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TWaveFile wave(nullptr);
    (void)ReadComponentFromBytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), wave);
    // Whatever was read can be stored again.
    (void)WriteComponentToBytes(wave);
    return 0;
}
