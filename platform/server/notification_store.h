// The device's schedule of user notifications: what starts which program when. It is kept in
// the device folder (notifications.json), so it outlives the server; only the server writes it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/server/protocol.h"

namespace platform::server {

// Trigger kinds.
inline constexpr DWORD kTriggerEvent = 1;
inline constexpr DWORD kTriggerTime = 2;
inline constexpr DWORD kTriggerPeriod = 3;
inline constexpr DWORD kTriggerClassicTime = 4;

struct NotificationRecord {
  DWORD handle = 0;
  DWORD type = 0;
  DWORD event = 0;
  std::u16string application;
  std::u16string arguments;
  SYSTEMTIME start{};  // device local time
  SYSTEMTIME end{};
  bool has_user = false;  // the user-notification part was given
  DWORD action_flags = 0;
  std::u16string dialog_title;
  std::u16string dialog_text;
  std::u16string sound;
  DWORD max_sound = 0;
  DWORD status = 0;
};

void encode(Writer& w, const NotificationRecord& n);
bool decode(Reader& r, NotificationRecord& n);

// Whether the notification starts its program at its start time (and when, in UTC ms).
std::optional<std::int64_t> due_time(const NotificationRecord& n);

class NotificationStore {
 public:
  explicit NotificationStore(std::filesystem::path file) : file_(std::move(file)) {}
  // Reads the schedule; a missing file is an empty one, an unreadable one is kept aside.
  void load();
  // A new notification (handle 0) or the replacement of an existing one. ERROR_INVALID_HANDLE
  // for a handle the schedule does not hold; a write failure leaves the schedule unchanged.
  Result<DWORD> set(NotificationRecord n);
  bool clear(DWORD handle);
  std::vector<DWORD> handles() const;
  const NotificationRecord* find(DWORD handle) const;
  // The timed notifications due at `now_utc_ms`, taken out of the schedule.
  std::vector<NotificationRecord> take_due(std::int64_t now_utc_ms);
  std::optional<std::int64_t> next_due() const;

 private:
  bool save(const std::map<DWORD, NotificationRecord>& all, DWORD next) const;

  std::filesystem::path file_;
  std::map<DWORD, NotificationRecord> all_;
  DWORD next_handle_ = 0x10001;
};

}  // namespace platform::server
