// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/session_end.h"

#include <QSessionManager>

namespace zelvo::platform {

bool QtSessionEnd::allowsInteraction() { return m_manager.allowsInteraction(); }

void QtSessionEnd::release() { m_manager.release(); }

void QtSessionEnd::cancel() { m_manager.cancel(); }

} // namespace zelvo::platform
