// The device's schedule of user notifications as the device tool sees it: every entry, and the
// events that start the programs registered for them.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/server/notification_store.h"

namespace platform::server {

// Every notification of the device, in handle order.
Result<std::vector<NotificationRecord>> device_notifications();
// Raises a device event (NOTIFICATION_EVENT_*): the server starts each program whose event
// trigger names it. The number of programs started.
Result<std::uint32_t> raise_notification_event(DWORD event);

}  // namespace platform::server
