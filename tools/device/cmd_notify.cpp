// device notifications: the device's schedule of user notifications, one a line:
//   HANDLE "APPLICATION" "ARGUMENTS" type TYPE event EVENT start YYYY-MM-DD HH:MM:SS end ...
// (times in the device's local time).
// device event sync-end: the end of a desktop synchronisation; the server starts each program
// registered for it with its arguments.
#include <cstdio>
#include <cstring>

#include "platform/api/notify.h"
#include "platform/base/text.h"
#include "platform/server/device_notifications.h"
#include "tools/device/command.h"

namespace {

std::string format_time(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

int notifications(platform::Device&, const device_tool::Args& args) {
  if (!args.empty()) return device_tool::usage_error("notifications");
  auto list = platform::server::device_notifications();
  if (!list) return device_tool::fail("cannot list the notifications", list.error());
  for (const auto& n : *list)
    std::printf("0x%08lx \"%s\" \"%s\" type %lu event %lu start %s end %s\n", static_cast<unsigned long>(n.handle),
                platform::utf16_to_utf8(n.application).c_str(), platform::utf16_to_utf8(n.arguments).c_str(),
                static_cast<unsigned long>(n.type), static_cast<unsigned long>(n.event), format_time(n.start).c_str(),
                format_time(n.end).c_str());
  return 0;
}

int event(platform::Device&, const device_tool::Args& args) {
  struct Named {
    const char* name;
    DWORD event;
  } const events[] = {{"sync-end", NOTIFICATION_EVENT_SYNC_END}, {"time-change", NOTIFICATION_EVENT_TIME_CHANGE},
                      {"device-change", NOTIFICATION_EVENT_DEVICE_CHANGE}, {"restore-end", NOTIFICATION_EVENT_RESTORE_END},
                      {"wakeup", NOTIFICATION_EVENT_WAKEUP}, {"tz-change", NOTIFICATION_EVENT_TZ_CHANGE}};
  constexpr const char* kUsage = "event sync-end|time-change|device-change|restore-end|wakeup|tz-change";
  if (args.size() != 1) return device_tool::usage_error(kUsage);
  for (const Named& e : events) {
    if (args[0] != e.name) continue;
    auto started = platform::server::raise_notification_event(e.event);
    if (!started) return device_tool::fail("cannot raise the event", started.error());
    std::printf("%u started\n", *started);
    return 0;
  }
  return device_tool::usage_error(kUsage);
}

device_tool::DeviceCommand list_command("notifications", "notifications", notifications);
device_tool::DeviceCommand event_command("event", "event sync-end|time-change|device-change|restore-end|wakeup|tz-change", event);

}  // namespace
