/*
 * Implements the counter, the recursive lock and the holder. A caller of the smart lock first
 * tries to raise the contention count from 0 to 1; failing that, it adds itself to the count and
 * waits on the event. The final release clears the owner, lowers the count and signals the event
 * if anyone is still counted.
 */
#include "feeds/zr/zr_lock.h"

#include "platform/api/kernel.h"

long CZrTimesLock::Lock(long, long) { return count_.fetch_add(1) + 1; }

long CZrTimesLock::Unlock() { return count_.fetch_sub(1) - 1; }

CZrSmartLock::CZrSmartLock(long spin_count) {
  SetSpinCount(spin_count);
  event_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
}

CZrSmartLock::~CZrSmartLock() {
  if (event_) CloseHandle(event_);
}

long CZrSmartLock::SetSpinCount(long spin_count) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  if (info.dwNumberOfProcessors <= 1) {
    spin_count_ = 0;
    return 0;
  }
  return spin_count_.exchange(static_cast<std::int32_t>(spin_count));
}

long CZrSmartLock::TryLock(DWORD thread_id) {
  const std::int32_t attempts = spin_count_.load() + 1;
  for (std::int32_t i = 0; i < attempts; ++i) {
    // A failed exchange overwrites this with the current count, so it is reset for each attempt.
    std::int32_t free = 0;
    if (contention_.compare_exchange_strong(free, 1)) {
      owner_.exchange(thread_id);
      depth_ = 1;
      return 1;
    }
    if (owner_.load() == thread_id) {
      ++depth_;
      return contention_.fetch_add(1) + 1;
    }
  }
  return -1;
}

long CZrSmartLock::Lock(long timeout_ms, long max_waiters) {
  const DWORD me = GetCurrentThreadId();
  if (long r = TryLock(me); r > 0) return r;
  std::int32_t n = contention_.fetch_add(1) + 1;
  if (n == 1) {  // released meanwhile
    owner_.exchange(me);
    depth_ = 1;
    return 1;
  }
  if (owner_.load() == me) {
    ++depth_;
    return n;
  }
  // The count n includes the caller: at depth 1 a limit of 2 lets n = 2 wait and refuses n = 3.
  if (max_waiters > 0 && n >= depth_.load(std::memory_order_relaxed) + max_waiters) {
    contention_.fetch_sub(1);
    return -2;
  }
  DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  for (;;) {
    if (WaitForSingleObject(event_, wait) != WAIT_OBJECT_0) {
      contention_.fetch_sub(1);
      return -1;
    }
    // A waiter that timed out can leave a release's signal unused; whoever takes it later while
    // the lock is held must not become a second owner, so ownership is claimed only when free.
    DWORD free = 0;
    if (owner_.compare_exchange_strong(free, me)) break;
  }
  depth_ = 1;
  return n;
}

long CZrSmartLock::Unlock() {
  if (owner_.load() != GetCurrentThreadId()) return kNotOwner;
  if (--depth_ > 0) return contention_.fetch_sub(1) - 1;
  // The owner is cleared while the count is still above 0; the other way round, a newcomer could
  // take the lock and have its id wiped here.
  owner_.exchange(0);
  std::int32_t left = contention_.fetch_sub(1) - 1;
  if (left >= 1) SetEvent(event_);
  return left;
}

long CZrLockHolder::Acquire(CZrLock* lock, long timeout_ms, long max_waiters) {
  // Comes first even for a null or the same lock, so a failed call leaves the holder empty.
  Release();
  if (!lock) return -1;
  long r = lock->Lock(timeout_ms, max_waiters);
  if (r > 0) lock_ = lock;
  return r;
}

long CZrLockHolder::Release() {
  if (!lock_) return -1;
  CZrLock* lock = lock_;
  lock_ = nullptr;
  return lock->Unlock();
}
