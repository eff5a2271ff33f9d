/*
 * Maps handle values to shared kernel objects in one table behind a mutex. An open handle owns a
 * share of its object, so a thread that has looked the object up keeps it alive even if another
 * thread closes the handle.
 */
#include "platform/base/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/api/kernel.h"

namespace platform {

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  std::uintptr_t next = 0x1000;
};

HandleTable& table() {
  static HandleTable* t = new HandleTable;  // outlives static destructors of other units
  return *t;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
  auto& t = table();
  std::lock_guard g(t.mutex);
  auto value = t.next;
  // Values run 0x1000, 0x1004, 0x1008 and never go back, so a stale handle finds nothing rather
  // than a newer object.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookup_handle(HANDLE handle) {
  auto& t = table();
  std::lock_guard g(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool close_handle(HANDLE handle) {
  std::shared_ptr<KernelObject> last;  // told and destroyed outside the table lock
  {
    auto& t = table();
    std::lock_guard g(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    last = std::move(it->second);
    t.objects.erase(it);
  }
  // With the table's mutex free, the object may use other handles here without deadlock.
  last->handle_closed();
  return true;
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
  if (!platform::close_handle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
