// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/notebook_file.h"

#include <optional>

namespace zelvo::core::reference {

// What UnlockNotebook read when it read a whole file image at once.
std::optional<DecodedNotebook> WholeImageUnlock(QByteArrayView bytes, QByteArrayView password);

} // namespace zelvo::core::reference
