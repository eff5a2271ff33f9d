/*
 * Checks events, mutexes and semaphores through the API's handles, with waits that poll (time-out
 * 0), block, or run on a fake clock. A satisfied wait may change the object, as when it clears an
 * auto-reset event, takes a mutex or lowers a semaphore's count, so a second poll of the same
 * handle shows what the first one took. GetLastError is read straight after the call it belongs
 * to, before another call can replace it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/clock.h"

#include "platform/api/kernel.h"
#include "platform/base/sync.h"
#include "platform/testing/temp_device.h"

TEST(Sync, AutoResetEventReleasesOneWaitAndResets) {
  // The second argument chooses manual reset and the third the initial state: this event starts
  // signalled, and the first wait takes that signal.
  HANDLE e = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Sync, ManualResetEventStaysSignalledUntilReset) {
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread t([&] { SetEvent(e); });
  // It makes no difference whether SetEvent runs before or after this wait begins, since a
  // manual-reset event keeps its signal.
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  t.join();
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Sync, NamedObjectsAreSharedAndReportThatTheyExist) {
  HANDLE a = CreateEvent(nullptr, TRUE, FALSE, u"Fenmoor.Ready");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Names that differ only in case mean the same object, so this opens the first event, and
  // setting a satisfies a wait on b.
  HANDLE b = CreateEvent(nullptr, TRUE, FALSE, u"FENMOOR.ready");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(CreateMutex(nullptr, FALSE, u"Fenmoor.Ready"), nullptr);  // another kind's name
  CloseHandle(a);
  CloseHandle(b);
  // Gone with its last handle: the name is free again.
  HANDLE c = CreateEvent(nullptr, TRUE, FALSE, u"Fenmoor.Ready");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(c);
}

TEST(Sync, MutexIsRecursiveForItsOwnerAndRefusedToOthers) {
  // Created as owned, the mutex has a count of 1, and the wait below raises it to 2. That is why
  // two releases succeed at the end and the third, by a thread that no longer owns it, fails.
  HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // second acquisition by the owner
  DWORD other = 0;
  std::thread t([&] {
    other = WaitForSingleObject(m, 0);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  t.join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(Sync, MutexOfAnEndedThreadIsAbandoned) {
  HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
  std::thread t([&] {
    WaitForSingleObject(m, INFINITE);
    // Runs on the owning thread while it still holds the mutex, in place of a release.
    platform::abandon_mutexes_of(GetCurrentThreadId());
  });
  t.join();
  // An abandoned mutex is still handed to the waiter, so the release succeeds. The abandonment is
  // reported once, and the next wait gets the plain result.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
  EXPECT_EQ(ReleaseMutex(m), TRUE);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ReleaseMutex(m);
  CloseHandle(m);
}

TEST(Sync, WaitForMultipleObjectsAnyAndAll) {
  HANDLE e[2] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, TRUE, nullptr)};
  // Only e[1] is signalled, so a wait for any reports index 1, while a wait for all needs e[0] too
  // and then returns WAIT_OBJECT_0 without an index.
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(e[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 0), WAIT_OBJECT_0);
  HANDLE bad[1] = {reinterpret_cast<HANDLE>(0x7777)};
  EXPECT_EQ(WaitForMultipleObjects(1, bad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForMultipleObjects(0, e, FALSE, 0), WAIT_FAILED);
  CloseHandle(e[0]);
  CloseHandle(e[1]);
}

TEST(Sync, WaitAllTakesNothingUntilEverythingIsSignalled) {
  HANDLE a = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[2] = {a, b};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  // Had the failed wait for all consumed the signal of a, this auto-reset event would time out
  // here.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // a kept its signal
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Sync, SemaphoreCountsAndRefusesToOverflow) {
  HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count went from 1 to 0 with the first wait, so adding 2 reaches the maximum exactly and
  // reports 0 as the previous count. One more would make 3 and is refused.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  CloseHandle(s);
}

TEST(Sync, TimedWaitRunsOnTheFakeClock) {
  platform::test::FakeClockScope fake;
  HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<DWORD> result{0xDEAD};
  std::thread t([&] { result = WaitForSingleObject(e, 10'000); });
  // Advancing before the thread sleeps could start its 10 seconds from the later time, and nothing
  // would move the clock again.
  fake.wait_for_sleepers(1);
  EXPECT_EQ(result.load(), 0xDEADu);
  fake.clock().advance(10'000);
  t.join();
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Sync, ThreadIdsDifferBetweenThreads) {
  DWORD mine = GetCurrentThreadId(), theirs = 0;
  std::thread t([&] { theirs = GetCurrentThreadId(); });
  t.join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(mine, GetCurrentThreadId());
}

TEST(Sync, PulseReleasesOnlyTheWaitersOfTheMoment) {
  // Without a device server, named and unnamed objects alike stay in this process.
  for (BOOL manual : {FALSE, TRUE}) {
    HANDLE e = CreateEvent(nullptr, manual, FALSE, nullptr);
    std::atomic<int> started{0}, released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
      waiters.emplace_back([&] {
        ++started;
        if (WaitForSingleObject(e, 2000) == WAIT_OBJECT_0) ++released;
      });
    // Both wait in the hub before the pulse.
    for (;;) {
      // A pulse leaves no signal behind, so a thread that came late would miss it and spoil the
      // count. The lock is dropped on each round to let the waiters enter the hub.
      std::lock_guard g(platform::hub().mutex);
      if (platform::hub().sleepers >= 2) break;
    }
    EXPECT_TRUE(PulseEvent(e));
    for (auto& t : waiters) t.join();
    // With auto-reset the pulse frees one thread, and the other runs out its 2000 ms and is not
    // counted.
    EXPECT_EQ(released.load(), manual ? 2 : 1);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);  // nothing of the pulse stays
    CloseHandle(e);
  }
}

TEST(Sync, OpenFindsOnlyWhatExists) {
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, u"Peer.None"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE e = CreateEvent(nullptr, TRUE, FALSE, u"Peer.Some");
  HANDLE o = OpenEvent(EVENT_ALL_ACCESS, FALSE, u"PEER.some");
  ASSERT_NE(o, nullptr);
  // Opening an existing object reports plain success, unlike creating one under a name in use,
  // which reports ERROR_ALREADY_EXISTS.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  SetEvent(e);
  EXPECT_EQ(WaitForSingleObject(o, 0), WAIT_OBJECT_0);
  EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, u"Peer.Some"), nullptr);  // another kind
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(o);
  CloseHandle(e);
  // The name lasted as long as a handle to the event was open, and both are closed now.
  EXPECT_EQ(OpenEvent(EVENT_ALL_ACCESS, FALSE, u"Peer.Some"), nullptr);
  HANDLE s = CreateSemaphore(nullptr, 0, 1, u"Peer.Sem");
  EXPECT_NE(OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, u"peer.sem"), nullptr);
  CloseHandle(s);
}
