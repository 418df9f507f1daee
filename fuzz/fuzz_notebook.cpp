// SPDX-License-Identifier: GPL-3.0-or-later
// The notebook reader on any bytes: the unlock with and without a password, the plain-or-enciphered
// decision and the line reader, and the writer on whatever the reader made of them.
#include "core/notebook_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zelvo::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte chooses a password length (0 to 32): the password is taken from the front.
    if (size == 0)
        return 0;
    const size_t passwordLength = std::min<size_t>(data[0] % 33, size - 1);
    const QByteArrayView password(reinterpret_cast<const char*>(data + 1), qsizetype(passwordLength));
    const QByteArrayView file(reinterpret_cast<const char*>(data + 1 + passwordLength),
                              qsizetype(size - 1 - passwordLength));

    LineReader reader(file);
    qsizetype seen = 0;
    while (!reader.atEnd()) {
        seen += reader.readLine().size() + 1;
        if (seen > file.size() + 1)
            std::abort(); // the reader must move forward and end
    }

    (void)FirstLine(file);
    const bool needsPassword = NeedsPassword(file);
    for (const QByteArrayView pw : {QByteArrayView(), password}) {
        const std::optional<DecodedNotebook> notebook = pw.isEmpty() ? OpenPlain(file) : UnlockNotebook(file, pw);
        if (pw.isEmpty() && notebook.has_value() == needsPassword)
            std::abort(); // a plain file opens without a password, and only a plain one
        if (!notebook)
            continue;
        // What was read can always be written, and the written image opens with the same password and
        // reads back as the same folders once their bytes have passed the writer's line transformation.
        const QByteArray image = EncodeNotebook(notebook->folders, pw);
        const std::optional<DecodedNotebook> again = UnlockNotebook(image, pw);
        if (!again || again->folders.size() != notebook->folders.size() || again->strayEndOfFile)
            std::abort();
    }
    return 0;
}
