// User notifications: the schedule lives in the device and the server carries it out, so a
// program may set a notification and end; the server starts the program when it is due.
#include <cstring>

#include "platform/api/notify.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/server/client.h"
#include "platform/server/device_notifications.h"
#include "platform/server/notification_store.h"

namespace platform::server {
namespace {

// Turns the notification calls into requests to the server and its answers back into the caller's
// structures. No schedule is kept here: store, list, fetch and clear each build one message and
// send it through ask, and the public functions combine them. A notification is known by a 32-bit
// number from the server, which the API shows as a HANDLE. An answer that store, list or fetch
// cannot read to its end counts as ERROR_SERVICE_NOT_ACTIVE.
DWORD handle_value(HANDLE h) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(h)); }
HANDLE as_handle(DWORD v) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(v)); }

// Null and empty text both become an empty string, so a record cannot tell them apart.
std::u16string text(LPCWSTR s) { return s ? std::u16string(u16_view(s)) : std::u16string(); }

// A failed connection and a failed request come back the same way, so callers test one result.
Result<Reply> ask(Writer& w) {
  auto c = Connection::get();
  if (!c) return Error{c.error()};
  return (*c)->call(w);
}

Result<DWORD> store(const NotificationRecord& n) {
  if (auto injected = injected_fault("notification.set", n.application)) return Error{*injected};
  Writer w(Op::NotificationSet);
  encode(w, n);
  auto answer = ask(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  DWORD handle = r.u32();
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  return handle;
}

// The count comes from the answer. Testing r.ok() ends the loop once the data runs out, so a count
// larger than the data cannot fill the vector with useless values.
Result<std::vector<DWORD>> list() {
  Writer w(Op::NotificationList);
  auto answer = ask(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  std::uint32_t count = r.u32();
  std::vector<DWORD> out;
  for (std::uint32_t i = 0; i < count && r.ok(); ++i) out.push_back(r.u32());
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  return out;
}

Result<NotificationRecord> fetch(DWORD handle) {
  Writer w(Op::NotificationGet);
  w.u32(handle);
  auto answer = ask(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  NotificationRecord n;
  if (!decode(r, n) || !r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  return n;
}

// Unlike store, list and fetch, this sets the last error itself and returns only success or
// failure.
bool clear(DWORD handle) {
  Writer w(Op::NotificationClear);
  w.u32(handle);
  auto answer = ask(w);
  if (!answer) return SetLastError(answer.error()), false;
  return true;
}

// Tests whether the time converts, read as local time; the converted value is dropped.
bool valid_time(const SYSTEMTIME& t) {
  std::int64_t ms = 0;
  return systemtime_local_to_unix_ms(t, ms);
}

}  // namespace

// The list and each record are separate requests, so the result is no snapshot and may be shorter
// than the list. The handle is filled in from the list.
Result<std::vector<NotificationRecord>> device_notifications() {
  auto handles = list();
  if (!handles) return Error{handles.error()};
  std::vector<NotificationRecord> out;
  for (DWORD h : *handles) {
    auto n = fetch(h);
    if (!n) continue;  // cleared meanwhile
    n->handle = h;
    out.push_back(std::move(*n));
  }
  return out;
}

Result<std::uint32_t> raise_notification_event(DWORD event) {
  Writer w(Op::NotificationEvent);
  w.u32(event);
  auto answer = ask(w);
  if (!answer) return Error{answer.error()};
  Reader r = answer->reader();
  const std::uint32_t started = r.u32();
  if (!r.done()) return Error{ERROR_SERVICE_NOT_ACTIVE};
  return started;
}

}  // namespace platform::server

using namespace platform;
using namespace platform::server;

HANDLE CeSetUserNotificationEx(HANDLE notification, CE_NOTIFICATION_TRIGGER* trigger, CE_USER_NOTIFICATION* user) {
  // The range test relies on the trigger types being consecutive, from CNT_EVENT (1) to
  // CNT_CLASSICTIME (4).
  if (!trigger || (trigger->dwSize != sizeof(CE_NOTIFICATION_TRIGGER) && trigger->dwSize != CE_NOTIFICATION_TRIGGER_PHONE_SIZE) ||
      trigger->dwType < CNT_EVENT || trigger->dwType > CNT_CLASSICTIME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  NotificationRecord n;
  n.handle = handle_value(notification);
  n.type = trigger->dwType;
  n.event = trigger->dwEvent;
  n.application = text(trigger->lpszApplication);
  n.arguments = text(trigger->lpszArguments);
  n.start = trigger->stStartTime;
  n.end = trigger->stEndTime;
  // An event trigger may come without an application or a valid start time; the other types need
  // both.
  if (n.type != CNT_EVENT && (n.application.empty() || !valid_time(n.start))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (n.application.size() > kMaxName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  // has_user records that the caller gave this part at all, even if its texts are empty.
  // CeGetUserNotification lays out its buffer by it.
  if (user) {
    n.has_user = true;
    n.action_flags = user->ActionFlags;
    n.dialog_title = text(user->pwszDialogTitle);
    n.dialog_text = text(user->pwszDialogText);
    n.sound = text(user->pwszSound);
    n.max_sound = user->nMaxSound;
  }
  auto handle = store(n);
  if (!handle) return fail_with(handle, static_cast<HANDLE>(nullptr));
  SetLastError(ERROR_SUCCESS);
  return as_handle(*handle);
}

BOOL CeClearUserNotification(HANDLE notification) {
  return clear(handle_value(notification)) ? TRUE : FALSE;
}

BOOL CeRunAppAtTime(LPCWSTR application, const SYSTEMTIME* time) {
  if (!application || !*application) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // One such request per program: an earlier one goes.
  auto handles = list();
  if (!handles) return fail_with(handles, FALSE);
  for (DWORD h : *handles) {
    auto n = fetch(h);
    // The arguments are compared too, so a CNT_TIME notification that the same program set with
    // other arguments stays. The application name must match exactly, including case.
    if (n && n->type == CNT_TIME && n->application == u16_view(application) && n->arguments == APP_RUN_AT_TIME)
      clear(h);
  }
  // A null time only cancels: the earlier request is already cleared.
  if (!time) return TRUE;
  if (!valid_time(*time)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  NotificationRecord n;
  n.type = CNT_TIME;
  n.application = u16_view(application);
  n.arguments = APP_RUN_AT_TIME;
  n.start = *time;
  n.end = *time;
  auto handle = store(n);
  if (!handle) return fail_with(handle, FALSE);
  return TRUE;
}

BOOL CeGetUserNotificationHandles(HANDLE* handles, DWORD count, LPDWORD needed) {
  auto all = list();
  if (!all) return fail_with(all, FALSE);
  // Written before the size test, so a caller can ask for the number first. With 3 notifications
  // and room for 2, the call fails and needed holds 3; with none, a null array succeeds.
  if (needed) *needed = static_cast<DWORD>(all->size());
  if (all->size() > count || (!handles && !all->empty())) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
  for (std::size_t i = 0; i < all->size(); ++i) handles[i] = as_handle((*all)[i]);
  return TRUE;
}

// Fills one self-contained block: the pointers in the header and the structures point into the
// caller's buffer, so they hold only while it stays in place. The size is computed first and
// reported even when the buffer is missing or too small.
BOOL CeGetUserNotification(HANDLE notification, DWORD buffer_size, LPDWORD bytes_needed, LPBYTE buffer) {
  auto n = fetch(handle_value(notification));
  if (!n) return fail_with(n, FALSE);

  // The layout: header, trigger, user notification (when the notification has one), texts.
  auto align = [](std::size_t v) { return (v + alignof(void*) - 1) & ~(alignof(void*) - 1); };
  // align rounds up to a multiple of the pointer alignment, so the structures can be written in
  // place. With 8-byte pointers, 20 becomes 24 and 24 stays.
  const std::size_t trigger_at = align(sizeof(CE_NOTIFICATION_INFO_HEADER));
  const std::size_t user_at = align(trigger_at + sizeof(CE_NOTIFICATION_TRIGGER));
  std::size_t texts_at = n->has_user ? align(user_at + sizeof(CE_USER_NOTIFICATION)) : user_at;
  // The two texts that every notification has come first, so the loop below can stop after 2 when
  // there is no user part.
  const std::u16string* texts[] = {&n->application, &n->arguments, &n->dialog_title, &n->dialog_text, &n->sound};
  std::size_t total = texts_at;
  // One more character for the terminator: a text of 3 characters takes 8 bytes.
  for (int i = 0; i < (n->has_user ? 5 : 2); ++i) total += (texts[i]->size() + 1) * sizeof(char16_t);
  if (bytes_needed) *bytes_needed = static_cast<DWORD>(total);
  if (!buffer || buffer_size < total) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;

  // Clears padding and members not set below, so no old buffer contents remain in the block.
  std::memset(buffer, 0, total);
  auto* header = reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(buffer);
  auto* trigger = reinterpret_cast<CE_NOTIFICATION_TRIGGER*>(buffer + trigger_at);
  auto* user = n->has_user ? reinterpret_cast<CE_USER_NOTIFICATION*>(buffer + user_at) : nullptr;
  // The next free byte for a text. place moves it on, and must be called for just the texts
  // counted in total, or it would write past the checked size.
  std::size_t at = texts_at;
  auto place = [&](const std::u16string& s) {
    auto* out = reinterpret_cast<char16_t*>(buffer + at);
    std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    at += (s.size() + 1) * sizeof(char16_t);
    return out;
  };
  header->hNotification = notification;
  header->dwStatus = n->status;
  header->pcent = trigger;
  // Null tells the caller that there is no user part.
  header->pceun = user;
  trigger->dwSize = sizeof(CE_NOTIFICATION_TRIGGER);
  trigger->dwType = n->type;
  trigger->dwEvent = n->event;
  trigger->lpszApplication = place(n->application);
  trigger->lpszArguments = place(n->arguments);
  trigger->stStartTime = n->start;
  trigger->stEndTime = n->end;
  if (user) {
    user->ActionFlags = n->action_flags;
    user->pwszDialogTitle = place(n->dialog_title);
    user->pwszDialogText = place(n->dialog_text);
    user->pwszSound = place(n->sound);
    user->nMaxSound = n->max_sound;
  }
  return TRUE;
}
