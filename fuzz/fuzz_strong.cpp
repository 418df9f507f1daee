// SPDX-License-Identifier: GPL-3.0-or-later
// The strong notebook reader on any bytes: the header parser and the authenticated opening with a
// fixed key. A key derivation per input would make the fuzzer crawl, so the key is derived once.
#include "core/strong_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zelvo::core::strong;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Key key = *Key::Derive("fuzz", KdfLimits{1, 8192}, {});
    const QByteArrayView file(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<Header> header = ParseHeader(file);
    if (header && !LimitsAcceptable(header->limits) && JudgeCost(header->limits) != Cost::TooHigh)
        std::abort();
    if (const std::optional<QByteArray> plain = Open(file, key);
        plain && Open(Seal(*plain, key, header->saveCounter), key) != *plain)
        std::abort();
    // A file that the key sealed opens to what was sealed, whatever bytes they are.
    if (Open(Seal(file, key, 1), key) != file.toByteArray())
        std::abort();
    return 0;
}
