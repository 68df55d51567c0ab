// The desktop's notification service (notify-send), used when it is reachable.
#pragma once

#include <string>

namespace tbx_notifications {

// Shows a notice without waiting for it; false when there is no desktop service (or it is switched off).
bool ShowOnDesktop(const std::string& header, const std::string& message, const char* urgency, int timeoutMs);

}  // namespace tbx_notifications
