#include "core/secure_memory.h"

#include <cstring>

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>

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

bool KeepMemoryPrivate() {
    const rlimit none{0, 0};
    bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
#if defined(__linux__)
    ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
#endif
    return ok;
}

bool MemoryIsPrivate() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
        return false;
#if defined(__linux__)
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
#else
    return true;
#endif
}

} // namespace zelvo::core
