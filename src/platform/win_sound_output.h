// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound_output.h"

#include <memory>

namespace zelvo::platform {

// Plays a wave image from memory with the system's PlaySound (SND_MEMORY), as a Windows program does. The
// image playing is kept until the next sound starts or this object goes, since the system reads it as it
// plays.
class WinSoundOutput final : public SoundOutput {
public:
    WinSoundOutput() = default;
    ~WinSoundOutput() override;
    WinSoundOutput(const WinSoundOutput&) = delete;
    WinSoundOutput& operator=(const WinSoundOutput&) = delete;

    bool PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) override;

private:
    std::shared_ptr<const QByteArray> m_playing;
};

} // namespace zelvo::platform
