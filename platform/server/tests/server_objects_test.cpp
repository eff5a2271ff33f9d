// Named objects across programs: mutexes abandoned by a killed holder, "already exists" only
// while somebody holds the object, events pulsed and set from another program, and the
// two-phase hand-over when a wait mixes named and local objects.
#include <signal.h>

#include <atomic>

#include "platform/base/sync.h"
#include "platform/server/tests/server_test_support.h"

namespace platform::test {
namespace {

class NamedObjects : public ServerTest {};

using Clock = std::chrono::steady_clock;

TEST_F(NamedObjects, MutexOfAKilledHolderIsAbandonedToItsWaiterAtOnce) {
  PROCESS_INFORMATION holder = start(u"hold-mutex Tripvane.Single held");
  const pid_t host = ready_pid("held");
  ASSERT_GT(host, 0);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"TRIPVANE.single");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);

  std::atomic<DWORD> got{0};
  std::atomic<bool> waiting{false};
  Clock::time_point killed;
  BOOL released = FALSE, again_released = FALSE;
  DWORD again_got = 0;
  std::thread waiter([&] {
    waiting = true;
    got = WaitForSingleObject(m, 60'000);
    // The waiter owns it now, as an ordinary owner.
    released = ReleaseMutex(m);
    again_got = WaitForSingleObject(m, 0);
    again_released = ReleaseMutex(m);
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the wait reach the server
  killed = Clock::now();
  ASSERT_EQ(::kill(host, SIGKILL), 0);
  waiter.join();
  EXPECT_EQ(got.load(), WAIT_ABANDONED_0);
  // Seconds, not the minute the wait allowed.
  EXPECT_LT(Clock::now() - killed, std::chrono::seconds(20));
  EXPECT_EQ(finish(holder), 128u + SIGKILL);

  EXPECT_TRUE(released);
  EXPECT_EQ(again_got, WAIT_OBJECT_0);
  EXPECT_TRUE(again_released);
  // Still alive while this program holds it; gone (and its name free) with the last handle.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"Tripvane.Single");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);
  CloseHandle(m);
  HANDLE fresh = CreateMutexW(nullptr, FALSE, u"Tripvane.Single");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(fresh);
}

TEST_F(NamedObjects, AlreadyExistsOnlyWhileAnotherProgramHoldsAHandle) {
  // The update launcher's poll: create, look at "already exists", close, until it is gone.
  PROCESS_INFORMATION holder = start(u"hold-handle 54FE3DE9-9089 client");
  ASSERT_GT(ready_pid("client"), 0);
  for (int i = 0; i < 3; ++i) {
    HANDLE m = CreateMutexW(nullptr, FALSE, u"54FE3DE9-9089");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(m);
  }
  go("client");
  EXPECT_EQ(finish(holder), 0u);
  HANDLE m = CreateMutexW(nullptr, FALSE, u"54FE3DE9-9089");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(m);
  // Names are one namespace: a mutex's name is not an event's.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, u"54FE3DE9-9089");
  HANDLE m2 = CreateMutexW(nullptr, FALSE, u"54FE3DE9-9089");
  EXPECT_EQ(m2, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"no such mutex"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  CloseHandle(e);
}

TEST_F(NamedObjects, PulseReleasesTheWaitersOfTheMomentOnly) {
  struct Case {
    const char* name;
    BOOL manual;
    int waiters;
    int released;
  };
  for (const Case c : {Case{"auto-reset", FALSE, 2, 1}, Case{"manual-reset", TRUE, 2, 2}}) {
    SCOPED_TRACE(c.name);
    const std::u16string name = std::u16string(u"KORVEL_AGPS.") + (c.manual ? u"m" : u"a");
    HANDLE e = CreateEventW(nullptr, c.manual, FALSE, name.c_str());
    ASSERT_NE(e, nullptr);
    std::atomic<int> released{0}, started{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < c.waiters; ++i)
      waiters.emplace_back([&] {
        ++started;
        if (WaitForSingleObject(e, 4000) == WAIT_OBJECT_0) ++released;
      });
    while (started < c.waiters) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the waits reach the server
    PROCESS_INFORMATION pulser = start(u"pulse " + name);
    EXPECT_EQ(finish(pulser), 0u);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(released.load(), c.released);
    // Nothing of the pulse stays behind.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
  }
}

TEST_F(NamedObjects, EventSetInAnotherProgramWakesAMixedWait) {
  HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE named = CreateEventW(nullptr, FALSE, FALSE, u"StartupGlancepane");
  HANDLE both[] = {local, named};
  std::atomic<DWORD> got{WAIT_FAILED};
  std::thread waiter([&] { got = WaitForMultipleObjects(2, both, FALSE, 60'000); });
  PROCESS_INFORMATION setter = start(u"set-event StartupGlancepane");
  EXPECT_EQ(finish(setter), 0u);
  waiter.join();
  EXPECT_EQ(got.load(), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForSingleObject(named, 0), WAIT_TIMEOUT);  // auto-reset: taken by the wait
  CloseHandle(local);
  CloseHandle(named);
}

TEST_F(NamedObjects, ALocalObjectThatWinsGivesTheNamedOneBack) {
  HANDLE local = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE sem = CreateSemaphoreW(nullptr, 1, 5, u"Peer.Count");
  HANDLE any[] = {local, sem};
  // The local event is ready at once; whatever the server set aside meanwhile goes back.
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 1000), WAIT_OBJECT_0);
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(sem, 1, &previous));
  EXPECT_EQ(previous, 1);
  CloseHandle(local);
  CloseHandle(sem);
}

TEST_F(NamedObjects, AWaitOnAllHoldsNothingWhileALocalObjectIsNotReady) {
  HANDLE local = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE sem = CreateSemaphoreW(nullptr, 1, 5, u"Peer.All");
  HANDLE all[] = {local, sem};
  std::atomic<DWORD> got{WAIT_FAILED};
  std::thread waiter([&] { got = WaitForMultipleObjects(2, all, TRUE, 60'000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The semaphore was given back: another program takes it while this wait goes on.
  PROCESS_INFORMATION other = start(u"wait-semaphore Peer.All 20000");
  EXPECT_EQ(finish(other), 0u);
  ASSERT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
  ASSERT_TRUE(SetEvent(local));
  waiter.join();
  EXPECT_EQ(got.load(), WAIT_OBJECT_0);
  LONG previous = -1;
  ASSERT_TRUE(ReleaseSemaphore(sem, 1, &previous));
  EXPECT_EQ(previous, 0);  // the wait on all took it
  CloseHandle(local);
  CloseHandle(sem);
}

TEST_F(NamedObjects, ReleasesFollowTheRules) {
  HANDLE m = CreateMutexW(nullptr, TRUE, u"Peer.Rules.Mutex");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive for its owner
  DWORD other = 0;
  BOOL released_by_other = TRUE;
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    released_by_other = ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_FALSE(released_by_other);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  HANDLE s = CreateSemaphoreW(nullptr, 2, 2, u"Peer.Rules.Semaphore");
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(SetEvent(s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(m);
  CloseHandle(s);
}

TEST_F(NamedObjects, MutexOfAnEndedThreadIsAbandoned) {
  HANDLE m = CreateMutexW(nullptr, FALSE, u"Peer.Thread");
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    abandon_mutexes_of(GetCurrentThreadId());
  }).join();
  EXPECT_EQ(WaitForSingleObject(m, 10'000), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

}  // namespace
}  // namespace platform::test
