// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/sound_output.h"

#include <QByteArray>
#include <functional>
#include <memory>
#include <vector>

namespace zelvo::test {

// A sound output that plays nothing and records every call; answers with `result`.
class RecordingSoundOutput final : public platform::SoundOutput {
public:
    struct Call {
        std::shared_ptr<const QByteArray> wave;
        platform::SoundFlags flags;
    };

    bool PlaySound(std::shared_ptr<const QByteArray> wave, platform::SoundFlags flags) override {
        if (onPlay)
            onPlay();
        calls.push_back({std::move(wave), flags});
        return result;
    }

    std::vector<Call> calls;
    bool result = true;
    std::function<void()> onPlay; // runs inside PlaySound, before it returns
};

} // namespace zelvo::test
