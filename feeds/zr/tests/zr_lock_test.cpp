/*
 * Checks the busy counter, the recursive event lock and the scoped holder through their return
 * values, first separately and then together under eight threads. Where a test fixes the processor
 * count, it does so before constructing the lock, because the constructor already reads it.
 */
#include "feeds/zr/zr_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "feeds/zr/zr_array.h"
#include "feeds/zr/zr_safe_object.h"
#include "platform/testing/temp_device.h"

TEST(ZrLock, TimesLockCountsAcrossThreads) {
  CZrTimesLock busy;
  EXPECT_EQ(busy.Lock(), 1);
  EXPECT_EQ(busy.Lock(), 2);
  // The counter has no owner, so threads that never called Lock may release it.
  std::thread a([&] { busy.Unlock(); });
  std::thread b([&] { busy.Unlock(); });
  a.join();
  b.join();
  EXPECT_EQ(busy.GetCount(), 0);
}

TEST(ZrLock, SmartLockIsRecursiveAndOwned) {
  platform::test::TempDevice dev;
  ASSERT_TRUE(dev.device().update_setting("system", "processors", "2"));
  CZrSmartLock lock(4000);
  EXPECT_EQ(lock.Lock(), 1);
  EXPECT_EQ(lock.Lock(), 2);
  long other_lock = 0, other_unlock = 0;
  std::thread t([&] {
    // A refused unlock changes no count, and the timed-out Lock takes its own count back, which is
    // why the owner's two unlocks below still return 1 and 0.
    other_unlock = lock.Unlock();
    other_lock = lock.Lock(0, 0);
  });
  t.join();
  EXPECT_EQ(other_unlock, CZrSmartLock::kNotOwner);
  EXPECT_EQ(other_lock, -1);  // time-out 0 with the lock held elsewhere
  EXPECT_EQ(lock.Unlock(), 1);
  EXPECT_EQ(lock.Unlock(), 0);
  std::thread u([&] { other_lock = lock.Lock(0, 0); lock.Unlock(); });
  u.join();
  EXPECT_EQ(other_lock, 1);
}

TEST(ZrLock, SingleProcessorNeverSpins) {
  platform::test::TempDevice dev;
  ASSERT_TRUE(dev.device().update_setting("system", "processors", "1"));
  CZrSmartLock lock(4000);
  // On more than one processor this would return the 4000 given to the constructor.
  EXPECT_EQ(lock.SetSpinCount(10), 0);
}

TEST(ZrLock, WaiterLimitRefusesWithoutWaiting) {
  platform::test::TempDevice dev;
  CZrSmartLock lock;
  ASSERT_EQ(lock.Lock(), 1);
  std::atomic<long> first{0};
  std::thread waiter([&] {
    first = lock.Lock(-1, 0);
    lock.Unlock();
  });
  // Wait until the first waiter is counted, then a limit of 1 refuses the next caller.
  long second = 0;
  for (int i = 0; i < 10000; ++i) {
    std::thread probe([&] { second = lock.Lock(-1, 1); });
    probe.join();
    if (second == -2) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(second, -2);
  lock.Unlock();
  waiter.join();
  // The waiter gets 1 if it finds the lock free and otherwise the count at which it queued, so
  // only the sign is checked.
  EXPECT_GT(first.load(), 0);
}

TEST(ZrLock, HolderReleasesOnce) {
  CZrTimesLock busy;
  {
    CZrLockHolder holder;
    EXPECT_EQ(holder.Acquire(&busy), 1);
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(holder.Release(), -1);
    EXPECT_EQ(holder.Acquire(nullptr), -1);
    EXPECT_EQ(holder.Acquire(&busy), 1);
  }
  EXPECT_EQ(busy.GetCount(), 0);
}

namespace {
struct Counted : CZrSafeObject {
  static inline std::atomic<int> alive{0};
  Counted() { ++alive; }
  ~Counted() override { --alive; }
};
}  // namespace

TEST(ZrLock, EightThreadsLeaveEveryCountAtZero) {
  platform::test::TempDevice dev;
  CZrSmartLock lock(100);
  CZrTimesLock busy;
  // A plain long: only the lock keeps increments from different threads from being lost.
  long guarded = 0;
  CZrSafeObjectPtr<Counted> shared = new Counted;
  CZrArray<long> list;
  list.SetSize(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        CZrSafeObjectPtr<Counted> mine = shared;  // counted holders on every thread
        CZrArray<long> copy = list;               // shared buffers dropped on every thread
        CZrLockHolder holder;
        if (holder.Acquire(&lock) > 0) {
          ++guarded;
          // The holder releases before it locks again, so the depth stays 1 and another thread may
          // get in between.
          if (i % 2) holder.Acquire(&lock);  // re-acquire through the holder
        }
        busy.Lock();
        busy.Unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(guarded, 8 * 500);
  EXPECT_EQ(busy.GetCount(), 0);
  EXPECT_EQ(shared->GetRefCount(), 1);
  shared = nullptr;
  EXPECT_EQ(Counted::alive.load(), 0);
  // A result of 1 needs a contention count of 0, so a count left behind by a waiter or a hold
  // would show here.
  EXPECT_EQ(lock.Lock(0, 0), 1);
  EXPECT_EQ(lock.Unlock(), 0);
}
