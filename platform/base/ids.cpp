#include "platform/base/ids.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::mutex& source_mutex() {
  static std::mutex m;
  return m;
}
IdSource& source() {
  static IdSource* s = new IdSource;
  return *s;
}

// A process-local range: the host pid picks the range, a counter walks it.
DWORD local_id(IdKind kind) {
  static std::atomic<DWORD> next_thread{1};
  static std::atomic<DWORD> next_window{1};
  DWORD base = (static_cast<DWORD>(getpid()) & 0xFFFF) << 14;
  if (kind != IdKind::Window) return base | (next_thread++ & 0x3FFF);
  return (base | (next_window++ & 0x3FFF)) << 2;
}

std::atomic<DWORD> process_id{0};

}  // namespace

void set_id_source(IdSource s) {
  std::lock_guard g(source_mutex());
  source() = std::move(s);
}

static IdSource installed_source() {
  std::lock_guard g(source_mutex());
  return source();
}

DWORD allocate_id(IdKind kind) {
  // Called outside the lock: the source may take a round trip to the server.
  if (auto s = installed_source())
    if (DWORD id = s(kind)) return id;
  return local_id(kind);
}

namespace {

thread_local DWORD this_thread_id = 0;

// The main thread of a program started on the device has the id its starter handed out
// (PHONE_THREAD_ID), so the starter's PROCESS_INFORMATION names it.
DWORD first_thread_id() {
  if (gettid() == getpid()) {
    if (const char* given = std::getenv("PHONE_THREAD_ID")) {
      DWORD id = 0;
      auto end = given + std::strlen(given);
      auto [ptr, ec] = std::from_chars(given, end, id);
      if (ec == std::errc() && ptr == end && id != 0) return id;
    }
  }
  return allocate_id(IdKind::Thread);
}

}  // namespace

DWORD current_thread_id() {
  if (!this_thread_id) this_thread_id = first_thread_id();
  return this_thread_id;
}

DWORD known_thread_id() { return this_thread_id; }

void adopt_thread_id(DWORD id) { this_thread_id = id; }

DWORD current_process_id() {
  DWORD id = process_id.load();
  if (id) return id;
  DWORD fresh = 0;
  if (auto s = installed_source()) fresh = s(IdKind::Process);
  if (!fresh) fresh = static_cast<DWORD>(getpid());
  process_id.compare_exchange_strong(id, fresh);
  return process_id.load();
}

void set_current_process_id(DWORD pid) { process_id.store(pid); }

}  // namespace platform
