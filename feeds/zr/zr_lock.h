// The feed reader's locks: one interface, a non-blocking busy counter (CZrTimesLock), a
// recursive lock on an event (CZrSmartLock) that guards the record files, and a scoped holder
// that pairs every successful acquisition with exactly one release.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/api/types.h"

class CZrLock {
 public:
  virtual ~CZrLock() = default;
  // `timeout_ms` -1 waits without limit; `max_waiters` 0 means no limit. Above 0: acquired.
  virtual long Lock(long timeout_ms, long max_waiters) = 0;
  // The remaining count, or an error.
  virtual long Unlock() = 0;
};

// Counts its holders and never blocks: 1 from Lock means the caller is the only holder.
class CZrTimesLock : public CZrLock {
 public:
  long Lock(long timeout_ms = -1, long max_waiters = 0) override;
  long Unlock() override;
  long GetCount() const { return count_.load(); }

 private:
  std::atomic<std::int32_t> count_{0};
};

class CZrSmartLock : public CZrLock {
 public:
  static constexpr long kNotOwner = 167;

  explicit CZrSmartLock(long spin_count = 0);
  ~CZrSmartLock() override;
  CZrSmartLock(const CZrSmartLock&) = delete;
  CZrSmartLock& operator=(const CZrSmartLock&) = delete;

  // Returns the previous spin count; a single-processor device never spins (0).
  long SetSpinCount(long spin_count);
  long Lock(long timeout_ms = -1, long max_waiters = 0) override;
  long Unlock() override;

 private:
  long TryLock(DWORD thread_id);

  std::atomic<std::int32_t> spin_count_{0};
  std::atomic<std::int32_t> contention_{0};  // holder depth plus waiters
  std::atomic<DWORD> owner_{0};
  std::atomic<std::int32_t> depth_{0};  // changed only by the owner; waiters read it for the limit
  HANDLE event_ = nullptr;  // auto-reset: one waiter proceeds per final release
};

class CZrLockHolder {
 public:
  CZrLockHolder() = default;
  CZrLockHolder(const CZrLockHolder&) = delete;
  CZrLockHolder& operator=(const CZrLockHolder&) = delete;
  ~CZrLockHolder() { Release(); }

  // Releases whatever was held, then tries `lock`; keeps it when the result is above 0.
  long Acquire(CZrLock* lock, long timeout_ms = -1, long max_waiters = 0);
  // -1 when nothing is held, so a second release is harmless.
  long Release();
  bool IsHeld() const { return lock_ != nullptr; }

 private:
  CZrLock* lock_ = nullptr;
};
