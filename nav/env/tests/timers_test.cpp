// The eight one-shot timers on a real window of the UI thread, driven by the fake clock.
#include <vector>

#include "nav/env/tests/env_test_support.h"
#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

using namespace envtest;

namespace {

std::vector<int> fired;
void tick(void* data) { fired.push_back(static_cast<int>(reinterpret_cast<std::uintptr_t>(data))); }
// A second function is needed because a timer is identified by its callback; the minus sign shows
// which of the two ran.
void tock(void* data) { fired.push_back(-static_cast<int>(reinterpret_cast<std::uintptr_t>(data))); }
void* arg(int n) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(n)); }

// Handles nothing itself, so the timers must fire without help from the host's window procedure.
LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

class Timers : public ::testing::Test {
 protected:
  // The window comes first because the environment's settings carry its handle, and timers are
  // refused without one.
  void SetUp() override {
    fired.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"EnvTimerHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"EnvTimerHost", u"timers", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    EnvSettings s = settings_for(&rec_);
    s.host_window = window_;
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
  }
  // The environment goes before the window its timers are set on. A test that has already
  // destroyed it leaves env_ null, and that null is passed on here.
  void TearDown() override {
    Env_Destroy(env_);
    DestroyWindow(window_);
    platform::win::end_thread(GetCurrentThreadId());
  }
  // Moving the clock fires nothing by itself; the callbacks run while messages are pumped.
  // PeekMessageW does not block, so the loop ends once nothing more is due.
  void advance_and_pump(std::int64_t ms) {
    fake_.clock().advance(ms);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }

  // Members are built before SetUp and destroyed after TearDown, so the device and the fake clock
  // span the whole life of the environment.
  platform::test::TempDevice device_;
  platform::test::FakeClockScope fake_;
  Recorder rec_;
  HWND window_ = nullptr;
  EnvContext* env_ = nullptr;
};

// 499 ms is one short of the delay and the next 1 ms reaches it exactly. EnvTimer_GetExpiration
// answers 1 while the timer is armed and 0 afterwards, not the time left. Firing also wakes the
// host.
TEST_F(Timers, FireOnceAndWakeTheHost) {
  ASSERT_EQ(EnvTimer_Set(env_->timers, 500, tick, arg(1)), 0);
  EXPECT_EQ(EnvTimer_GetExpiration(env_->timers, tick), 1);
  advance_and_pump(499);
  EXPECT_TRUE(fired.empty());
  advance_and_pump(1);
  EXPECT_EQ(fired, (std::vector<int>{1}));
  EXPECT_EQ(rec_.wakes, 1);
  EXPECT_EQ(EnvTimer_GetExpiration(env_->timers, tick), 0);
  advance_and_pump(5000);
  EXPECT_EQ(fired.size(), 1u) << "one-shot";
}

TEST_F(Timers, SameCallbackIsRefusedWhateverTheDataAndEightAtMost) {
  ASSERT_EQ(EnvTimer_Set(env_->timers, 100, tick, arg(1)), 0);
  EXPECT_EQ(EnvTimer_Set(env_->timers, 100, tick, arg(2)), 1);
  // Seven more distinct callbacks fill the table; the ninth is refused.
  static std::vector<int> order;
  order.clear();
  struct Many {
    static void f0(void*) { order.push_back(0); }
    static void f1(void*) { order.push_back(1); }
    static void f2(void*) { order.push_back(2); }
    static void f3(void*) { order.push_back(3); }
    static void f4(void*) { order.push_back(4); }
    static void f5(void*) { order.push_back(5); }
    static void f6(void*) { order.push_back(6); }
    static void f7(void*) { order.push_back(7); }
  };
  // Many::f7 is left out: it serves as the ninth callback, first refused and later given the freed
  // record.
  EnvTimerFn more[] = {Many::f0, Many::f1, Many::f2, Many::f3, Many::f4, Many::f5, Many::f6};
  // Delays of 200 to 206 ms give each callback its own due time, so the firing order can be
  // checked.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(EnvTimer_Set(env_->timers, 200 + i, more[i], nullptr), 0) << i;
  EXPECT_EQ(EnvTimer_Set(env_->timers, 100, Many::f7, nullptr), 1);
  // Ids run from 1 to 8, one above the index in the table.
  for (int i = 0; i < ENV_TIMER_SLOTS; ++i) EXPECT_EQ(env_->timers[i]->id, static_cast<std::uint32_t>(i + 1));
  EXPECT_EQ(EnvTimer_Cancel(env_->timers, Many::f3), 0);
  EXPECT_EQ(EnvTimer_Cancel(env_->timers, Many::f3), 1);
  EXPECT_EQ(EnvTimer_Set(env_->timers, 100, Many::f7, nullptr), 0) << "the cancelled record is free again";
  // tick holds index 0 and f0 to f3 hold 1 to 4, so cancelling f3 frees index 4.
  EXPECT_EQ(env_->timers[4]->callback, Many::f7);
  advance_and_pump(1000);
  EXPECT_EQ(fired, (std::vector<int>{1}));
  // One jump of 1000 ms makes them all due, yet they run by due time: f7 at 100 comes before f0 at
  // 200, although it was set last. The cancelled f3 is missing.
  EXPECT_EQ(order, (std::vector<int>{7, 0, 1, 2, 4, 5, 6}));
}

// The record must be released before its callback is called; otherwise setting the same callback
// from inside it would be refused as a duplicate. The last two of the five advances show that the
// chain ends at 3.
TEST_F(Timers, CallbackMayArmItselfAgain) {
  struct Again {
    static void run(void* data) {
      tick(data);
      int n = static_cast<int>(reinterpret_cast<std::uintptr_t>(data));
      if (n < 3) {
        EXPECT_EQ(EnvTimer_Set(Env_Current()->timers, 100, run, arg(n + 1)), 0);
      }
    }
  };
  ASSERT_EQ(EnvTimer_Set(env_->timers, 100, Again::run, arg(1)), 0);
  for (int i = 0; i < 5; ++i) advance_and_pump(100);
  EXPECT_EQ(fired, (std::vector<int>{1, 2, 3}));
}

TEST_F(Timers, CancelKillsThePlatformTimer) {
  ASSERT_EQ(EnvTimer_Set(env_->timers, 100, tick, arg(1)), 0);
  ASSERT_EQ(EnvTimer_Set(env_->timers, 100, tock, arg(2)), 0);
  EXPECT_EQ(EnvTimer_Cancel(env_->timers, tick), 0);
  advance_and_pump(100);
  EXPECT_EQ(fired, (std::vector<int>{-2}));
}

// tick took the first record, so its window timer has id 1, and KillTimer fails because that timer
// no longer exists.
TEST_F(Timers, DestroyKillsArmedTimersBeforeFreeingTheirRecords) {
  ASSERT_EQ(EnvTimer_Set(env_->timers, 100, tick, arg(1)), 0);
  Env_Destroy(env_);
  env_ = nullptr;
  EXPECT_FALSE(KillTimer(window_, 1)) << "already killed";
  // The window outlives the environment (the host posts WM_DESTROY to itself): nothing fires.
  advance_and_pump(1000);
  EXPECT_TRUE(fired.empty());
}

// The back buffer reaches the window at once, or at the end of the next drain (colours exact in
// the screen's 5-6-5 format).
TEST_F(Timers, PaintCopiesTheBackBufferNowOrAfterTheNextDrain) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen DC, because a new memory DC holds a monochrome bitmap and a bitmap
  // compatible with it would be monochrome too.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 240, 294);
  HGDIOBJ old = SelectObject(memory, bitmap);
  ReleaseDC(nullptr, screen);
  RECT all{0, 0, 240, 294};
  // 248 is 31 * 8, which five bits of red hold without loss.
  HBRUSH red = CreateSolidBrush(RGB(248, 0, 0));
  FillRect(memory, &all, red);
  env_->dc.memory = memory;

  HDC window_dc = GetDC(window_);
  Env_SetDC(env_, window_dc);
  Env_Paint(env_, 1);
  EXPECT_EQ(GetPixel(window_dc, 10, 10), RGB(248, 0, 0));
  ReleaseDC(window_, window_dc);

  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 248));
  FillRect(memory, &all, blue);
  // With 0 the call only marks a repaint. The DC set earlier has been released by now, and the
  // drain does the copying.
  Env_Paint(env_, 0);
  EXPECT_EQ(env_->repaint_pending, 1);
  Env_DispatchEvents(env_);
  EXPECT_EQ(env_->repaint_pending, 0);
  window_dc = GetDC(window_);
  EXPECT_EQ(GetPixel(window_dc, 200, 200), RGB(0, 0, 248));
  ReleaseDC(window_, window_dc);

  // The bitmap and DC belong to the test, so the environment lets go of them before they are
  // deleted.
  env_->dc.memory = nullptr;
  // A bitmap cannot be deleted while it is selected into a DC.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteObject(red);
  DeleteObject(blue);
  DeleteDC(memory);
}

// With no host window there is nothing to set a timer on, so setting answers 1, and cancelling
// then finds no such callback.
TEST(TimersWithoutWindow, AreRefused) {
  platform::test::TempDevice device;
  Recorder rec;
  EnvSettings s = settings_for(&rec);
  EnvContext* env = Env_Create(&s);
  EXPECT_EQ(EnvTimer_Set(env->timers, 100, tick, nullptr), 1);
  EXPECT_EQ(EnvTimer_Cancel(env->timers, tick), 1);
  Env_Destroy(env);
}

}  // namespace
