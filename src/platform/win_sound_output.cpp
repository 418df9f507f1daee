// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win_sound_output.h"
#include "platform/system_sound_output.h"

#include <windows.h>

#include <mmsystem.h>
#undef PlaySound // the interface's own name, not the system's macro

namespace zelvo::platform {

std::unique_ptr<SoundOutput> MakeSystemSoundOutput() { return std::make_unique<WinSoundOutput>(); }

WinSoundOutput::~WinSoundOutput() {
    if (m_playing)
        ::PlaySoundW(nullptr, nullptr, 0); // stops it before its bytes go
}

bool WinSoundOutput::PlaySound(std::shared_ptr<const QByteArray> wave, SoundFlags flags) {
    // The sound before stops first, so that its bytes may go.
    ::PlaySoundW(nullptr, nullptr, 0);
    m_playing.reset();
    if (!wave || !ParseWave(*wave))
        return false;
    const bool async = flags.testFlag(SoundFlag::Async);
    DWORD call = SND_MEMORY | SND_NODEFAULT | (async ? SND_ASYNC : SND_SYNC);
    if (async && flags.testFlag(SoundFlag::Loop))
        call |= SND_LOOP;
    if (!::PlaySoundW(reinterpret_cast<LPCWSTR>(wave->constData()), nullptr, call))
        return false;
    if (async)
        m_playing = std::move(wave);
    return true;
}

} // namespace zelvo::platform
