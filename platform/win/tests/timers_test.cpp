/*
 * Drives window timers, thread timers and timer procedures with a fake clock, which the tests move
 * by hand. After each advance a test has to take the due messages, either by pumping its own queue
 * or by letting a UiThread's loop run. Results are read from the shared message log, from the list
 * that one_shot fills, or straight from the MSG.
 */
#include <atomic>
#include <vector>

#include "platform/win/tests/win_test_support.h"

using namespace wintest;

namespace {

class Timers : public WinTest {
 protected:
  // Destroyed only after WinTest::TearDown has run, so the thread's windows and timers end while
  // the fake clock is still in place.
  platform::test::FakeClockScope fake_;

  // Takes every message now due on this thread and dispatches it.
  int pump() {
    // The count includes messages whose dispatch ran a timer procedure, so a caller can tell one
    // firing from none.
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&m);
      ++n;
    }
    return n;
  }
};

TEST_F(Timers, WindowTimerFiresOncePerPeriodOnItsOwnThreadAndNeverAfterKill) {
  HWND w = nullptr;
  UiThread ui([&] {
    w = make_window(0);
    ASSERT_EQ(SetTimer(w, 1, 2000, nullptr), 1u);
  });
  // Lets the window's thread take everything now due and go back to sleep.
  auto settle = [&] {
    // A send to another thread returns only once that thread has handled it, so the window's
    // thread has been awake since the last advance before its sleep is awaited.
    SendMessageW(w, WM_NULL, 0, 0);
    fake_.wait_for_sleepers(1);
  };
  settle();
  for (std::size_t period = 1; period <= 3; ++period) {
    // One millisecond short of the 2000 ms period nothing new may arrive; the single millisecond
    // after it completes the period.
    fake_.clock().advance(1999);
    settle();
    EXPECT_EQ(log().of(WM_TIMER).size(), period - 1);
    fake_.clock().advance(1);
    settle();
    EXPECT_EQ(log().of(WM_TIMER).size(), period);
  }
  // Late by several periods: still one WM_TIMER, then a full period again.
  fake_.clock().advance(7000);
  settle();
  // The jump from 6000 to 13000 passes 8000, 10000 and 12000, yet adds one message to the three
  // before.
  EXPECT_EQ(log().of(WM_TIMER).size(), 4u);
  for (auto& s : log().of(WM_TIMER)) {
    EXPECT_EQ(s.hwnd, w);
    EXPECT_EQ(s.wparam, 1u);
    EXPECT_EQ(s.thread, ui.id());
  }
  EXPECT_TRUE(KillTimer(w, 1));
  fake_.clock().advance(20'000);
  settle();
  EXPECT_EQ(log().of(WM_TIMER).size(), 4u);
  EXPECT_FALSE(KillTimer(w, 1));
}

struct ProcCall {
  HWND hwnd;
  UINT message;
  UINT_PTR id;
  DWORD thread;
};
// A timer procedure is a plain function without a context argument, so its calls go into a static
// list. The list outlives a test, hence the clear at the start of each test that uses it.
std::vector<ProcCall>& proc_calls() {
  static std::vector<ProcCall> calls;
  return calls;
}

// Fires once: kills its own timer first, as one-shot timers do, and may arm it again.
void one_shot(HWND h, UINT m, UINT_PTR id, DWORD) {
  // The kill has to precede the SetTimer below, which reuses the id; in the other order it would
  // remove the new timer.
  KillTimer(h, id);
  proc_calls().push_back({h, m, id, GetCurrentThreadId()});
  if (proc_calls().size() == 1) SetTimer(h, id, 500, one_shot);
}

TEST_F(Timers, TimerProcedureRunsInsteadOfTheWindowProcedure) {
  proc_calls().clear();
  HWND w = make_window(0);
  ASSERT_EQ(SetTimer(w, 3, 500, one_shot), 3u);
  fake_.clock().advance(500);
  EXPECT_EQ(pump(), 1);
  ASSERT_EQ(proc_calls().size(), 1u);
  EXPECT_EQ(proc_calls()[0].hwnd, w);
  EXPECT_EQ(proc_calls()[0].message, WM_TIMER);
  EXPECT_EQ(proc_calls()[0].id, 3u);
  EXPECT_EQ(proc_calls()[0].thread, GetCurrentThreadId());
  fake_.clock().advance(500);  // armed again from inside the procedure
  pump();
  // Ten more periods pass, but the second call did not arm the timer again, so the count stays at
  // two.
  fake_.clock().advance(5000);
  pump();
  EXPECT_EQ(proc_calls().size(), 2u);
  EXPECT_TRUE(log().of(WM_TIMER).empty());
}

TEST_F(Timers, ForgedTimerMessageDoesNotCallItsParameter) {
  proc_calls().clear();
  HWND w = make_window(0);
  // Nothing here set a timer 9, so the procedure in lParam belongs to no timer of this window.
  PostMessageW(w, WM_TIMER, 9, reinterpret_cast<LPARAM>(one_shot));
  pump();
  EXPECT_TRUE(proc_calls().empty());
  ASSERT_EQ(log().of(WM_TIMER).size(), 1u);  // it reached the window procedure as a message
  DestroyWindow(w);
}

TEST_F(Timers, ThreadTimersHaveIdsOfTheirOwnAndComeWithoutAWindow) {
  UINT_PTR a = SetTimer(nullptr, 0, 300, nullptr);
  UINT_PTR b = SetTimer(nullptr, 0, 700, nullptr);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(nullptr, a, 400, nullptr), a);  // the same id sets that timer anew
  // Now at 400, timer a is due by its new period, while b waits until 700 and a's next turn is at
  // 800.
  fake_.clock().advance(400);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, a);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  fake_.clock().advance(300);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.wParam, b);
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
  fake_.clock().advance(10'000);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Timers, GetMessageSleepsUntilTheNextTimerAndTimersEndWithTheirWindow) {
  HWND w = make_window(0);
  SetTimer(w, 1, 1000, nullptr);
  SetTimer(w, 1, 3000, nullptr);  // replaces the period
  // The clock moves only after this thread is asleep in GetMessageW, so the test covers waking
  // from the wait and not just finding a timer already due.
  std::thread clock_driver([&] {
    fake_.wait_for_sleepers(1);
    fake_.clock().advance(3000);
  });
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  clock_driver.join();
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 1u);
  DestroyWindow(w);
  fake_.clock().advance(3000);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(SetTimer(w, 1, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
