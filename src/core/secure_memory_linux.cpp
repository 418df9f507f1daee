// SPDX-License-Identifier: GPL-3.0-or-later
// No core dump of a process that holds a password: the core size limit of 0, and not dumpable.
#include "core/secure_memory.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace zelvo::core {

bool KeepMemoryPrivate() {
    const rlimit none{0, 0};
    bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
    ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
    return ok;
}

bool MemoryIsPrivate() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) != 0 || limit.rlim_cur != 0 || limit.rlim_max != 0)
        return false;
    return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}

} // namespace zelvo::core
