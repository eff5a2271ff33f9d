// Critical sections: a recursive host mutex behind the caller's record. The owner and
// recursion fields mirror the lock for callers that look at them.
#include <atomic>
#include <mutex>

#include "platform/api/threads.h"
#include "platform/base/ids.h"

namespace {

std::recursive_mutex* lock_of(LPCRITICAL_SECTION section) {
  std::atomic_ref<void*> slot(section->lock);
  void* existing = slot.load();
  if (existing) return static_cast<std::recursive_mutex*>(existing);
  // Never initialised: the first user creates the lock; a racing second one discards its own.
  auto* fresh = new std::recursive_mutex;
  void* expected = nullptr;
  if (slot.compare_exchange_strong(expected, fresh)) return fresh;
  delete fresh;
  return static_cast<std::recursive_mutex*>(expected);
}

// The owner field is read by other threads (a stray leave), so it is accessed atomically.
std::atomic_ref<DWORD> owner_of(LPCRITICAL_SECTION section) { return std::atomic_ref<DWORD>(section->owner_thread); }

void note_entered(LPCRITICAL_SECTION section) {
  owner_of(section).store(platform::current_thread_id());
  ++section->recursion;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  section->lock = new std::recursive_mutex;
  section->owner_thread = 0;
  section->recursion = 0;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  delete static_cast<std::recursive_mutex*>(section->lock);
  section->lock = nullptr;
  section->owner_thread = 0;
  section->recursion = 0;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  lock_of(section)->lock();
  note_entered(section);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (!section || !lock_of(section)->try_lock()) return FALSE;
  note_entered(section);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (!section) return;
  // Only the owner may leave; a stray leave from another thread would corrupt the host lock.
  if (owner_of(section).load() != platform::current_thread_id() || section->recursion == 0) return;
  if (--section->recursion == 0) owner_of(section).store(0);
  lock_of(section)->unlock();
}
