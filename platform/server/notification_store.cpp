/*
 * Keeps the notification schedule in memory, ordered by handle, and mirrors it in a JSON file.
 * load() has to run before the first change, since every save writes the whole schedule and would
 * drop entries not yet read. set() and clear() change a copy, save it and adopt it only if the
 * save worked, so memory and file stay in step; take_due() adopts its copy either way. Separate
 * from the store, encode() and decode() carry a single record over a connection.
 */
#include "platform/server/notification_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/base/text.h"
#include "platform/base/time.h"

namespace platform::server {

namespace {

// The eight fields go out in the order get_time() reads them back, with the day of the week ahead
// of the day; change both together.
void put_time(Writer& w, const SYSTEMTIME& t) {
  for (WORD v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) w.u16(v);
}

SYSTEMTIME get_time(Reader& r) {
  SYSTEMTIME t{};
  for (WORD* v : {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond, &t.wMilliseconds})
    *v = r.u16();
  return t;
}

nlohmann::json time_json(const SYSTEMTIME& t) {
  return {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// Anything but an array of eight gives an all-zero time, and an element that is not an unsigned
// number becomes 0. The order must match time_json().
SYSTEMTIME time_from(const nlohmann::json& j) {
  SYSTEMTIME t{};
  WORD* fields[] = {&t.wYear, &t.wMonth, &t.wDayOfWeek, &t.wDay, &t.wHour, &t.wMinute, &t.wSecond, &t.wMilliseconds};
  if (!j.is_array() || j.size() != 8) return t;
  for (std::size_t i = 0; i < 8; ++i) *fields[i] = j[i].is_number_unsigned() ? j[i].get<WORD>() : 0;
  return t;
}

std::string u8(const std::u16string& s) { return utf16_to_utf8(s); }
// A missing key or a value of another type reads as empty here and as 0 in num(), so a record with
// gaps still loads.
std::u16string u16(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? utf8_to_utf16(it->get<std::string>()) : std::u16string();
}
DWORD num(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_unsigned() ? it->get<DWORD>() : 0;
}

nlohmann::json to_json(const NotificationRecord& n) {
  return {{"handle", n.handle},
          {"type", n.type},
          {"event", n.event},
          {"application", u8(n.application)},
          {"arguments", u8(n.arguments)},
          {"start", time_json(n.start)},
          {"end", time_json(n.end)},
          {"has_user", n.has_user},
          {"action_flags", n.action_flags},
          {"dialog_title", u8(n.dialog_title)},
          {"dialog_text", u8(n.dialog_text)},
          {"sound", u8(n.sound)},
          {"max_sound", n.max_sound},
          {"status", n.status}};
}

NotificationRecord from_json(const nlohmann::json& j) {
  NotificationRecord n;
  n.handle = num(j, "handle");
  n.type = num(j, "type");
  n.event = num(j, "event");
  n.application = u16(j, "application");
  n.arguments = u16(j, "arguments");
  // A missing key yields a null value, which time_from() turns into an all-zero time.
  n.start = time_from(j.value("start", nlohmann::json()));
  n.end = time_from(j.value("end", nlohmann::json()));
  n.has_user = j.value("has_user", false);
  n.action_flags = num(j, "action_flags");
  n.dialog_title = u16(j, "dialog_title");
  n.dialog_text = u16(j, "dialog_text");
  n.sound = u16(j, "sound");
  n.max_sound = num(j, "max_sound");
  n.status = num(j, "status");
  return n;
}

}  // namespace

void encode(Writer& w, const NotificationRecord& n) {
  w.u32(n.handle).u32(n.type).u32(n.event).str16(n.application).str16(n.arguments);
  put_time(w, n.start);
  put_time(w, n.end);
  w.u8(n.has_user ? 1 : 0).u32(n.action_flags).str16(n.dialog_title).str16(n.dialog_text).str16(n.sound);
  w.u32(n.max_sound).u32(n.status);
}

// Reads the fields in exactly the order encode() wrote them. It asks for ok() and not done(), so
// further data may follow the record. After false, n is only partly filled and must not be used.
bool decode(Reader& r, NotificationRecord& n) {
  n.handle = r.u32();
  n.type = r.u32();
  n.event = r.u32();
  n.application = r.str16();
  n.arguments = r.str16(4096);
  n.start = get_time(r);
  n.end = get_time(r);
  n.has_user = r.u8() != 0;
  n.action_flags = r.u32();
  n.dialog_title = r.str16(4096);
  n.dialog_text = r.str16(4096);
  n.sound = r.str16();
  n.max_sound = r.u32();
  n.status = r.u32();
  return r.ok();
}

// Gives nothing for a record without a program, for triggers that are not timed, and for a start
// time that cannot be converted. Such records are passed over by take_due() and next_due().
std::optional<std::int64_t> due_time(const NotificationRecord& n) {
  if (n.application.empty()) return std::nullopt;
  if (n.type != kTriggerTime && n.type != kTriggerPeriod && n.type != kTriggerClassicTime) return std::nullopt;
  std::int64_t ms = 0;
  if (!systemtime_local_to_unix_ms(n.start, ms)) return std::nullopt;
  return ms;
}

void NotificationStore::load() {
  all_.clear();
  std::ifstream in(file_);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken text comes back as a discarded value, which is tested next.
  auto j = nlohmann::json::parse(text.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    // Keep what cannot be read for a person to look at; start afresh.
    std::error_code ec;
    std::filesystem::rename(file_, file_.string() + ".unreadable", ec);
    return;
  }
  // A missing counter reads as 0 and is raised to the lowest handle given out.
  next_handle_ = std::max<DWORD>(num(j, "next_handle"), 0x10001);
  if (auto list = j.find("notifications"); list != j.end() && list->is_array()) {
    for (auto& item : *list) {
      if (!item.is_object()) continue;
      auto n = from_json(item);
      // Handle 0 means "new" to set(), so no stored record may carry it.
      if (n.handle == 0) continue;
      // Keeps the counter above every loaded handle, even if the file's own counter is behind:
      // with a record 0x10005 the next new one is at least 0x10006.
      next_handle_ = std::max(next_handle_, n.handle + 1);
      all_[n.handle] = std::move(n);
    }
  }
}

bool NotificationStore::save(const std::map<DWORD, NotificationRecord>& all, DWORD next) const {
  nlohmann::json list = nlohmann::json::array();
  for (auto& [h, n] : all) list.push_back(to_json(n));
  std::string text = nlohmann::json{{"next_handle", next}, {"notifications", list}}.dump(1) + "\n";
  // A whole new file in place of the old one: a reader never sees half a schedule.
  std::string temp = file_.string() + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure, so a cut-off file never replaces the good one.
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close() stands first so that it runs even when the write failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), file_.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// Handle 0 adds a record under a fresh handle; any other handle must exist and its record is
// replaced. When saving fails, the counter stays as it was too, so the next attempt gets the same
// handle.
Result<DWORD> NotificationStore::set(NotificationRecord n) {
  auto next = all_;
  DWORD next_handle = next_handle_;
  if (n.handle == 0) {
    n.handle = next_handle++;
  } else if (!next.count(n.handle)) {
    return Error{ERROR_INVALID_HANDLE};
  }
  DWORD handle = n.handle;
  next[handle] = std::move(n);
  if (!save(next, next_handle)) return Error{ERROR_WRITE_FAULT};
  all_ = std::move(next);
  next_handle_ = next_handle;
  return handle;
}

// False means either that the handle is unknown or that the save failed; in both cases the
// schedule is unchanged.
bool NotificationStore::clear(DWORD handle) {
  if (!all_.count(handle)) return false;
  auto next = all_;
  next.erase(handle);
  if (!save(next, next_handle_)) return false;
  all_ = std::move(next);
  return true;
}

std::vector<DWORD> NotificationStore::handles() const {
  std::vector<DWORD> out;
  for (auto& [h, n] : all_) out.push_back(h);
  return out;
}

// The pointer leads into the map. A successful set() or clear(), a take_due() that found
// something, or load() replaces the contents and leaves it dangling.
const NotificationRecord* NotificationStore::find(DWORD handle) const {
  auto it = all_.find(handle);
  return it == all_.end() ? nullptr : &it->second;
}

// Removes and returns what is due, in handle order and not by time. The limit is inclusive: at
// 5000, records due at 4000 and 5000 are taken and one at 5001 stays.
std::vector<NotificationRecord> NotificationStore::take_due(std::int64_t now_utc_ms) {
  std::vector<NotificationRecord> due;
  auto next = all_;
  for (auto it = next.begin(); it != next.end();) {
    auto at = due_time(it->second);
    if (at && *at <= now_utc_ms) {
      due.push_back(std::move(it->second));
      it = next.erase(it);
    } else {
      ++it;
    }
  }
  if (due.empty()) return due;
  // When the schedule cannot be written the notifications still fire (once: they leave the
  // schedule in memory), which is what their owner asked for.
  save(next, next_handle_);
  all_ = std::move(next);
  return due;
}

// The earliest due time, which may already be past if take_due() has not run since; empty when no
// record is timed.
std::optional<std::int64_t> NotificationStore::next_due() const {
  std::optional<std::int64_t> best;
  for (auto& [h, n] : all_)
    if (auto at = due_time(n); at && (!best || *at < *best)) best = at;
  return best;
}

}  // namespace platform::server
