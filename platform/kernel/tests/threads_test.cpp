/*
 * Exercises threads, thread handles, critical sections and interlocked operations through the
 * public calls. Thread routines run on threads made by CreateThread and report through the pointer
 * they were given, and the test reads that memory after a wait on the thread's handle has
 * succeeded. Tests that need a long timeout to pass install a fake clock, wait until the expected
 * number of sleepers is parked, and then advance it, so the outcome does not hang on real time.
 * Where a call blocks or must come from another thread, a std::thread makes it, which also covers
 * threads the platform did not start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/kernel/threads.h"
#include "platform/testing/temp_device.h"

namespace {

// Shared between a test and its thread without a lock. The test fills `gate` and `result` before
// CreateThread and reads `seen_id` after the wait for the thread's end, so the accesses do not
// overlap.
struct Probe {
  DWORD seen_id = 0;
  HANDLE gate = nullptr;  // the thread waits for it when set
  DWORD result = 0;
};

// The id is stored before the gate is waited for, so it is recorded even while the thread is held
// back.
DWORD probe_main(LPVOID p) {
  auto* probe = static_cast<Probe*>(p);
  probe->seen_id = GetCurrentThreadId();
  if (probe->gate) WaitForSingleObject(probe->gate, INFINITE);
  return probe->result;
}

TEST(Threads, ThreadRunsWithItsIdAndItsHandleSignalsAtTheEnd) {
  platform::test::FakeClockScope fake;
  Probe probe;
  // The event is manual-reset and starts unset, so the thread stays alive until SetEvent. The
  // checks on the id and on STILL_ACTIVE below therefore cannot race with its end.
  probe.gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  probe.result = 42;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, probe_main, &probe, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(platform::is_platform_thread(id));

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // A timed wait on a running thread ends on the clock, not on the thread.
  std::atomic<DWORD> timed{0xDEAD};
  // The wait runs on a thread of its own because the test's thread has to stay free to advance the
  // clock.
  std::thread waiter([&] { timed = WaitForSingleObject(t, 10'000); });
  fake.wait_for_sleepers(2);  // the probe on its gate, the waiter on the thread
  // Both sleepers are parked by now. A waiter that began its wait after this step would count its
  // 10 000 ms from the later time and the join would hang.
  fake.clock().advance(10'000);
  waiter.join();
  EXPECT_EQ(timed.load(), WAIT_TIMEOUT);

  SetEvent(probe.gate);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(probe.seen_id, id);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  // The thread leaves the registry before its handle is signalled, so after the successful wait
  // this cannot still be true.
  EXPECT_FALSE(platform::is_platform_thread(id));
  EXPECT_TRUE(CloseHandle(t));
  CloseHandle(probe.gate);
}

// Returns 9 on success and 1 on failure, so an exit code of 9 read through the duplicate shows
// both that the call worked and that the duplicate refers to the right thread.
DWORD duplicate_own_handle(LPVOID p) {
  auto* out = static_cast<HANDLE*>(p);
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), out, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return 1;
  return 9;
}

TEST(Threads, DuplicateOfTheCurrentThreadPseudoHandleIsARealHandleOthersWaitOn) {
  // A platform thread: the duplicate signals when the thread ends, and carries its exit code.
  HANDLE own = nullptr;
  HANDLE t = CreateThread(nullptr, 0, duplicate_own_handle, &own, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, GetCurrentThread());
  // No waiting time is needed: both handles refer to one object, and the wait on `t` already saw
  // it signalled.
  EXPECT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(own, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_TRUE(CloseHandle(own));
  EXPECT_TRUE(CloseHandle(t));

  // A thread the platform did not start: the duplicate is waitable and signals at its end.
  std::atomic<HANDLE> foreign{nullptr};
  std::atomic<bool> go{false};
  // The thread makes the duplicate itself, because the pseudo handle means whichever thread uses
  // it, and then spins so that its handle can be checked while it runs.
  std::thread host([&] {
    HANDLE mine = nullptr;
    duplicate_own_handle(&mine);
    foreign = mine;
    while (!go.load()) std::this_thread::yield();
  });
  while (!foreign) std::this_thread::yield();
  // A timeout of zero only polls. The host thread is still spinning on `go`, so its object is not
  // signalled yet.
  EXPECT_EQ(WaitForSingleObject(foreign, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  go = true;
  host.join();
  EXPECT_EQ(WaitForSingleObject(foreign, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(foreign));

  // Refusals: no target, another process, a handle that is no thread, a closed handle.
  HANDLE out = nullptr;
  // The null target is checked before the processes and the source, so the other arguments do not
  // matter here.
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), nullptr, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // One more than the own process id matches neither accepted form of this process, the pseudo
  // handle or the id itself.
  EXPECT_FALSE(DuplicateHandle(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(GetCurrentProcessId() + 1)),
                               GetCurrentThread(), GetCurrentProcess(), &out, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  // An event handle is valid but names no thread, which gives ERROR_NOT_SUPPORTED. The closed
  // handle further down resolves to nothing and gives ERROR_INVALID_HANDLE.
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &out, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  CloseHandle(event);
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), t, GetCurrentProcess(), &out, 0, FALSE, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Threads, SuspendedThreadStartsOnResume) {
  Probe probe;
  // The probe has no gate, so the suspend count alone holds the thread back.
  HANDLE t = CreateThread(nullptr, 0, probe_main, &probe, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  // ResumeThread returns the count from before the call: 1 here, and 0 for the second call below,
  // where there is nothing left to take off.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(probe.seen_id, 0u);
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

DWORD hold_mutex(LPVOID m) {
  WaitForSingleObject(static_cast<HANDLE>(m), INFINITE);
  return 0;  // ends without releasing it
}

TEST(Threads, MutexOfAnEndedThreadIsAbandoned) {
  HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, hold_mutex, m, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  // WAIT_ABANDONED_0 still hands over ownership, which is why the ReleaseMutex that follows
  // succeeds.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(t);
  CloseHandle(m);
}

TEST(Threads, PriorityIsKeptAndCheckedForRange) {
  Probe probe;
  HANDLE t = CreateThread(nullptr, 0, probe_main, &probe, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  // The accepted range runs from THREAD_PRIORITY_TIME_CRITICAL up to THREAD_PRIORITY_IDLE, with
  // larger numbers for lower priority, and 8 lies past its end.
  EXPECT_FALSE(SetThreadPriority(t, 8));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The test's own thread was not started by CreateThread, so its priority is kept in a
  // thread-local value and not in a thread object.
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(GetThreadPriority(reinterpret_cast<HANDLE>(0x7777)), THREAD_PRIORITY_ERROR_RETURN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The thread writes to `probe`, which lives on this stack, so it has to run and end before the
  // test returns.
  ResumeThread(t);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Stops by polling. Its return value 7 differs from the code given to TerminateThread, so the test
// can tell which of the two was kept.
DWORD run_until_asked_to_stop(LPVOID) {
  while (!platform::stop_requested()) Sleep(10);
  return 7;
}

// Has no check for a stop request, so it stays blocked until the event is set.
DWORD block_on(LPVOID e) {
  WaitForSingleObject(static_cast<HANDLE>(e), INFINITE);
  return 7;
}

TEST(Threads, TerminateAsksTheThreadToStopAndKeepsTheGivenExitCode) {
  HANDLE t = CreateThread(nullptr, 0, run_until_asked_to_stop, nullptr, 0, nullptr);
  // Returns once the thread has ended or the grace time is over, so the exit code can be read
  // straight away.
  EXPECT_TRUE(TerminateThread(t, static_cast<DWORD>(-1)));
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, static_cast<DWORD>(-1));
  EXPECT_TRUE(TerminateThread(t, 5));  // already ended
  CloseHandle(t);
}

TEST(Threads, ThreadThatDoesNotStopGoesToTheStuckHandlerAfterTheGraceTime) {
  platform::test::FakeClockScope fake;
  std::atomic<DWORD> stuck{0};
  // The handler refers to the local `stuck`, so it must be taken out again before the test
  // returns.
  platform::set_stuck_thread_handler([&](DWORD id) { stuck = id; });
  HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, block_on, gate, 0, &id);
  std::atomic<BOOL> result{TRUE};
  // TerminateThread blocks for the whole grace time, so it needs a thread other than the one that
  // advances the clock.
  std::thread stopper([&] { result = TerminateThread(t, 1); });
  fake.wait_for_sleepers(2);  // the thread on its gate, the stopper on the thread
  fake.clock().advance(platform::kThreadStopGraceMs);
  stopper.join();
  EXPECT_FALSE(result.load());
  EXPECT_EQ(stuck.load(), id);
  platform::set_stuck_thread_handler(nullptr);
  // The thread was asked to stop but still runs. It must be let go and waited for before the gate
  // it waits on is closed.
  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  CloseHandle(t);
  CloseHandle(gate);
}

struct Counter {
  CRITICAL_SECTION cs{};
  long value = 0;  // guarded by cs
};

DWORD add_many(LPVOID p) {
  auto* c = static_cast<Counter*>(p);
  for (int i = 0; i < 2000; ++i) {
    EnterCriticalSection(&c->cs);
    EnterCriticalSection(&c->cs);  // recursive
    ++c->value;
    LeaveCriticalSection(&c->cs);
    LeaveCriticalSection(&c->cs);
  }
  return 0;
}

TEST(CriticalSection, ExcludesOtherThreadsAndIsRecursive) {
  for (bool initialise : {true, false}) {  // a zero-filled section works without initialising
    Counter c;
    if (initialise) InitializeCriticalSection(&c.cs);
    std::vector<HANDLE> threads;
    for (int i = 0; i < 4; ++i) threads.push_back(CreateThread(nullptr, 0, add_many, &c, 0, nullptr));
    EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
    // 4 threads times 2000 rounds. A lost update would leave the sum lower.
    EXPECT_EQ(c.value, 8000);
    for (HANDLE t : threads) CloseHandle(t);

    EnterCriticalSection(&c.cs);
    EXPECT_EQ(c.cs.owner_thread, GetCurrentThreadId());
    BOOL other = TRUE;
    // The attempt comes from another thread because the owner could enter again: the section is
    // recursive.
    std::thread([&] {
      other = TryEnterCriticalSection(&c.cs);
      LeaveCriticalSection(&c.cs);  // a stray leave by a non-owner changes nothing
    }).join();
    EXPECT_FALSE(other);
    EXPECT_EQ(c.cs.recursion, 1u);
    LeaveCriticalSection(&c.cs);
    EXPECT_EQ(c.cs.owner_thread, 0u);
    std::thread([&] {
      other = TryEnterCriticalSection(&c.cs);
      // A thread that got in must leave again, or the section would stay owned after the thread
      // has ended.
      if (other) LeaveCriticalSection(&c.cs);
    }).join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&c.cs);
  }
}

// Increment and decrement return the new value, the exchange operations the old one: the add of 3
// to 9 returns 9 and leaves 12.
TEST(Interlocked, OperationsReturnWhatThePlatformReturns) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 11), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  int a = 0, b = 0;
  PVOID p = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);

  LONG shared = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5000; ++k) InterlockedIncrement(&shared);
    });
  for (auto& t : threads) t.join();
  // 4 threads times 5000 increments. Plain increments could overwrite each other and fall short.
  EXPECT_EQ(shared, 20000);
}

}  // namespace
