// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/session_end.h"

namespace zelvo::test {

// The end of the desktop session as a test plays it: questions allowed or not; records what the program did.
class RecordingSessionEnd final : public platform::SessionEnd {
public:
    explicit RecordingSessionEnd(bool allowsQuestions) : interaction(allowsQuestions) {}

    bool allowsInteraction() override { return interaction; }
    void release() override { ++released; }
    void cancel() override { ++cancelled; }

    bool interaction;
    int released = 0;
    int cancelled = 0;
};

} // namespace zelvo::test
