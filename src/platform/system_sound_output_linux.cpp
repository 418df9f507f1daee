// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/system_sound_output.h"

#include "platform/plugin_sound_output.h"

namespace zelvo::platform {

std::unique_ptr<SoundOutput> MakeSystemSoundOutput() { return std::make_unique<PluginSoundOutput>(); }

} // namespace zelvo::platform
