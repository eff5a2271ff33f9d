// Private heaps keep to their maximum; the idle timer's resets are counted on the device.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/device/journal.h"
#include "platform/kernel/idle_timer.h"
#include "platform/testing/temp_device.h"

namespace {

TEST(PrivateHeap, AnAllocationPastTheMaximumFailsWithoutAllocating) {
  HANDLE heap = HeapCreate(0, 0x1000, 0x4000);
  ASSERT_NE(heap, nullptr);
  void* a = HeapAlloc(heap, 0, 0x3000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(HeapSize(heap, 0, a), 0x3000u);
  std::memset(a, 0x5A, 0x3000);

  SetLastError(0);
  EXPECT_EQ(HeapAlloc(heap, 0, 0x1001), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // Sizes near the top of the address range neither wrap the count nor reach the allocator.
  EXPECT_EQ(HeapAlloc(heap, 0, static_cast<SIZE_T>(-1)), nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, static_cast<SIZE_T>(-1) - 0x2000), nullptr);

  auto* b = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 0x1000));  // exactly full
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[0xFFF], 0);
  EXPECT_TRUE(HeapFree(heap, 0, a));
  EXPECT_FALSE(HeapFree(heap, 0, a));  // no longer the heap's
  EXPECT_EQ(HeapSize(heap, 0, a), static_cast<SIZE_T>(-1));
  EXPECT_NE(HeapAlloc(heap, 0, 0x3000), nullptr);  // room again
  EXPECT_TRUE(HeapDestroy(heap));                   // frees what is left
  EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HeapDestroy(heap));
}

TEST(PrivateHeap, AGrowableHeapAndBadArguments) {
  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  void* big = HeapAlloc(heap, 0, 8u << 20);
  EXPECT_NE(big, nullptr);
  void* other = HeapCreate(0, 0, 0);
  EXPECT_FALSE(HeapFree(other, 0, big));  // a block of another heap
  EXPECT_TRUE(HeapFree(heap, 0, big));
  EXPECT_TRUE(HeapDestroy(heap));
  EXPECT_TRUE(HeapDestroy(other));
  EXPECT_EQ(HeapCreate(0, 0x2000, 0x1000), nullptr);
  EXPECT_EQ(HeapCreate(HEAP_GENERATE_EXCEPTIONS, 0, 0), nullptr);
}

TEST(PrivateHeap, ThreadsShareOneHeapWithinItsMaximum) {
  constexpr SIZE_T kMax = 64 * 1024;
  HANDLE heap = HeapCreate(0, 0, kMax);
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        void* p = HeapAlloc(heap, 0, 10000);
        if (!p) {
          ++refused;
          continue;
        }
        std::memset(p, 1, 10000);
        HeapFree(heap, 0, p);
      }
    });
  for (auto& t : threads) t.join();
  // Six blocks fit; four threads never need more than four at once.
  EXPECT_EQ(refused.load(), 0);
  HeapDestroy(heap);
}

TEST(IdleTimer, ResetsAreCountedOnTheDeviceAndTheFirstIsJournalled) {
  platform::test::TempDevice device;
  EXPECT_EQ(platform::idle_timer_resets(device.device()), 0u);
  for (int i = 0; i < 3; ++i) SystemIdleTimerReset();
  EXPECT_EQ(platform::idle_timer_resets(device.device()), 3u);
  int journalled = 0;
  for (const auto& r : platform::read_journal(device.device()))
    if (r.value("event", "") == "idle_timer.reset") ++journalled;
  EXPECT_EQ(journalled, 1);
}

}  // namespace
