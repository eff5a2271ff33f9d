/*
 * Checks the hub's timed wait: it returns false once the current clock, fake or real, has run
 * through the time-out, and true once its condition holds.
 */
#include "platform/base/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/temp_device.h"

using namespace platform;

TEST(Clock, HubWaitTimesOutOnTheFakeClockOnlyWhenAdvanced) {
  test::FakeClockScope fake;
  bool done = false, result = true;
  std::thread waiter([&] {
    std::unique_lock lock(hub().mutex);
    result = hub_wait(lock, 2000, [] { return false; });
    done = true;
  });
  // The waiter must be asleep before the clock moves, or its 2000 ms could start from the advanced
  // time and the join would hang.
  fake.wait_for_sleepers(1);
  fake.clock().advance(1999);
  // Real time, so that a waiter wrongly woken at 1999 ms can get as far as setting done.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard g(hub().mutex);
    EXPECT_FALSE(done);
  }
  fake.clock().advance(1);
  waiter.join();
  EXPECT_TRUE(done);
  EXPECT_FALSE(result);
}

TEST(Clock, HubWaitReturnsWhenTheConditionHolds) {
  bool flag = false;
  std::thread setter([&] {
    {
      std::lock_guard g(hub().mutex);
      flag = true;
    }
    hub_notify();
  });
  std::unique_lock lock(hub().mutex);
  EXPECT_TRUE(hub_wait(lock, INFINITE, [&] { return flag; }));
  lock.unlock();
  setter.join();
}

TEST(Clock, RealClockTimesOut) {
  std::unique_lock lock(hub().mutex);
  auto start = current_clock().tick_ms();
  EXPECT_FALSE(hub_wait(lock, 30, [] { return false; }));
  EXPECT_GE(current_clock().tick_ms() - start, 30);
}
