#include "platform/tray_host.h"

namespace zelvo::platform {

bool StatusNotifierWatcherRunning() { return false; }

} // namespace zelvo::platform
