// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound_output.h"

#include <memory>

namespace zelvo::platform {

// The program's sound output on this system: the sound plugin on Linux (PluginSoundOutput), the system's
// own call on Windows (WinSoundOutput).
std::unique_ptr<SoundOutput> MakeSystemSoundOutput();

} // namespace zelvo::platform
