// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/secure_memory.h"

#include <cstring>

namespace zelvo::core {

void SecureWipe(void* data, std::size_t size) {
    if (!data || size == 0)
        return;
#if defined(__GLIBC__) || defined(__OpenBSD__) || defined(__FreeBSD__)
    ::explicit_bzero(data, size);
#else
    volatile auto* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
#endif
}

void SecureWipe(QByteArray& bytes) {
    if (bytes.isDetached()) {
        SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
        bytes.truncate(0); // keeps the (wiped) buffer: nothing is copied or freed unwiped
    } else {
        bytes = QByteArray();
    }
}

void SecureWipe(QString& text) {
    if (text.isDetached()) {
        SecureWipe(text.data(), static_cast<std::size_t>(text.capacity()) * sizeof(QChar));
        text.truncate(0);
    } else {
        text = QString();
    }
}

} // namespace zelvo::core
