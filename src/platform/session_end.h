// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QSessionManager;

namespace zelvo::platform {

// The end of the desktop session (logout, shutdown) as the program answers it: whether it may still ask
// the user, and the refusal of the end. The desktop's session manager stands behind it; a test gives its own.
class SessionEnd {
public:
    virtual ~SessionEnd() = default;
    virtual bool allowsInteraction() = 0; // true while the program may ask questions
    virtual void release() = 0;           // the questions are over: other programs may ask theirs
    virtual void cancel() = 0;            // refuses the end of the session
};

// QSessionManager of QGuiApplication::commitDataRequest.
class QtSessionEnd final : public SessionEnd {
public:
    explicit QtSessionEnd(QSessionManager& manager) : m_manager(manager) {}
    bool allowsInteraction() override;
    void release() override;
    void cancel() override;

private:
    QSessionManager& m_manager;
};

} // namespace zelvo::platform
