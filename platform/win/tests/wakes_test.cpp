// Waits wake for what they wait for, and only that wakes them: a post wakes the thread it is
// for while other threads post to theirs, a wait for all of several objects wakes although each
// object also has waiters of its own, and a wait on objects and the queue together wakes for
// either. A lost wake shows as a wait that does not end; each test gives the waits a bound of
// seconds and fails when it passes.
#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/tests/win_test_support.h"

namespace {

constexpr DWORD kBound = 20'000;  // ms: far beyond what any of these waits needs

class Wakes : public wintest::WinTest {};

TEST_F(Wakes, EachThreadWakesForPostsToItsOwnQueueWhileOthersPostToTheirs) {
  constexpr int kThreads = 4, kPosts = 3000;
  std::vector<DWORD> ids(kThreads);
  std::vector<int> received(kThreads, 0);
  std::atomic<int> ready{0};
  HANDLE all_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> finished{0};
  std::vector<std::thread> receivers;
  for (int t = 0; t < kThreads; ++t)
    receivers.emplace_back([&, t] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before anyone posts
      ids[t] = GetCurrentThreadId();
      ++ready;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        if (m.message == WM_USER && static_cast<int>(m.wParam) == received[t]) ++received[t];
        if (received[t] == kPosts && ++finished == kThreads) SetEvent(all_done);
      }
      platform::win::end_thread(GetCurrentThreadId());
    });
  while (ready < kThreads) std::this_thread::yield();
  // One poster a receiver, all at once, each receiver asleep between most of its posts.
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) {
        while (!PostThreadMessageW(ids[t], WM_USER, static_cast<WPARAM>(i), 0)) std::this_thread::yield();
        if (i % 16 == 0) std::this_thread::yield();
      }
    });
  for (auto& p : posters) p.join();
  EXPECT_EQ(WaitForSingleObject(all_done, kBound), WAIT_OBJECT_0) << "a post did not wake its thread";
  for (int t = 0; t < kThreads; ++t) PostThreadMessageW(ids[t], WM_QUIT, 0, 0);
  for (auto& r : receivers) r.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(received[t], kPosts) << "thread " << t << " in order, every post";
  CloseHandle(all_done);
}

TEST_F(Wakes, WaitForAllWakesBesideWaitersOfEachObject) {
  constexpr int kRounds = 300;
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateSemaphoreW(nullptr, 0, 3 * kRounds, nullptr);    // one a waiter a round
  HANDLE woke = CreateSemaphoreW(nullptr, 0, 3 * kRounds, nullptr);  // one a wake
  std::atomic<int> failures{0};
  auto waiter = [&](int count, const HANDLE* handles, BOOL all) {
    return std::thread([=, &failures] {
      for (int r = 0; r < kRounds; ++r) {
        if (WaitForSingleObject(go, kBound) != WAIT_OBJECT_0) return void(++failures);
        const DWORD got = WaitForMultipleObjects(static_cast<DWORD>(count), handles, all, kBound);
        if (got == WAIT_TIMEOUT || got == WAIT_FAILED) ++failures;
        ReleaseSemaphore(woke, 1, nullptr);
      }
    });
  };
  const HANDLE both[] = {a, b};
  std::thread on_both = waiter(2, both, TRUE), on_a = waiter(1, &a, FALSE), on_b = waiter(1, &b, FALSE);
  for (int r = 0; r < kRounds && failures == 0; ++r) {
    ResetEvent(a);
    ResetEvent(b);
    ReleaseSemaphore(go, 3, nullptr);
    std::this_thread::yield();
    SetEvent(a);  // wakes the waiter on a; the one on both must not lose b's wake that follows
    SetEvent(b);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(WaitForSingleObject(woke, kBound), WAIT_OBJECT_0) << "round " << r;
  }
  on_both.join();
  on_a.join();
  on_b.join();
  EXPECT_EQ(failures, 0);
  for (HANDLE h : {a, b, go, woke}) CloseHandle(h);
}

TEST_F(Wakes, MessageWaitWakesForTheQueueAndForTheObject) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE asleep = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
  std::atomic<DWORD> id{0};
  std::vector<DWORD> results;
  constexpr int kRounds = 200;
  std::thread waiter([&] {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    id = GetCurrentThreadId();
    for (int r = 0; r < 2 * kRounds; ++r) {
      ReleaseSemaphore(asleep, 1, nullptr);
      const DWORD got = MsgWaitForMultipleObjects(1, &event, FALSE, kBound, QS_POSTMESSAGE);
      results.push_back(got);
      if (got == WAIT_OBJECT_0 + 1)
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    platform::win::end_thread(GetCurrentThreadId());
  });
  for (int r = 0; r < kRounds; ++r) {
    ASSERT_EQ(WaitForSingleObject(asleep, kBound), WAIT_OBJECT_0);
    while (!PostThreadMessageW(id, WM_USER, 0, 0)) std::this_thread::yield();
    ASSERT_EQ(WaitForSingleObject(asleep, kBound), WAIT_OBJECT_0);
    SetEvent(event);
  }
  waiter.join();
  ASSERT_EQ(results.size(), 2u * kRounds);
  for (int r = 0; r < kRounds; ++r) {
    EXPECT_EQ(results[2 * r], WAIT_OBJECT_0 + 1) << "round " << r << ": the post";
    EXPECT_EQ(results[2 * r + 1], WAIT_OBJECT_0) << "round " << r << ": the event";
  }
  CloseHandle(event);
  CloseHandle(asleep);
}

}  // namespace
