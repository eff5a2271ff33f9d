// Four threads post 10,000 functions each into the ring (retrying what the full ring refuses)
// while the UI thread drains on WM_USER+1: every entry arrives once, in order per thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "nav/env/env.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 10'000;

struct Stress {
  EnvContext* env = nullptr;
  HWND window = nullptr;
  std::vector<int> next[kThreads] = {};  // UI thread only: the next sequence number expected
  int delivered = 0;
  int reordered = 0;
  std::atomic<int> refused{0};
};
Stress* stress = nullptr;

void arrived(void* argument) {
  auto v = reinterpret_cast<std::uintptr_t>(argument);
  int thread = static_cast<int>(v >> 20), seq = static_cast<int>(v & 0xFFFFF);
  auto& expected = stress->next[thread];
  if (expected.empty()) expected.push_back(0);
  if (seq != expected[0]) ++stress->reordered;
  expected[0] = seq + 1;
  if (++stress->delivered == kThreads * kPerThread) PostQuitMessage(0);
}

int wake_host(std::uint32_t code, std::uint32_t, std::uintptr_t, void* data) {
  if (code == HOSTNOTIFY_WAKE) PostMessageW(static_cast<HWND>(data), WM_USER + 1, 0, 0);
  return 1;
}

LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) {
    Env_DispatchEvents(stress->env);
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

TEST(RingStress, FourPostersOneDrainEveryEntryOnceInOrder) {
  platform::test::TempDevice device;
  Stress s;
  stress = &s;
  std::atomic<bool> ready{false};
  std::atomic<bool> posters_done{false};
  std::thread ui([&] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = u"RingStressHost";
    RegisterClassW(&wc);
    s.window = CreateWindowExW(0, u"RingStressHost", u"stress", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                               nullptr);
    EnvSettings settings{};
    settings.screen_width = 240;
    settings.screen_height = 294;
    settings.notify = wake_host;
    settings.notify_data = s.window;
    settings.host_window = s.window;
    s.env = Env_Create(&settings);
    ready = true;
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    // The posters may still be in their last wake: the ring goes once they have ended.
    while (!posters_done) std::this_thread::yield();
    Env_Destroy(s.env);
    DestroyWindow(s.window);
    platform::win::end_thread(GetCurrentThreadId());
  });
  while (!ready) std::this_thread::yield();
  ASSERT_NE(s.env, nullptr);

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        void* argument = reinterpret_cast<void*>(static_cast<std::uintptr_t>(t) << 20 | static_cast<std::uintptr_t>(i));
        while (!Env_PostFunction(s.env, arrived, argument)) {
          s.refused.fetch_add(1, std::memory_order_relaxed);
          Env_Wake(s.env);
          std::this_thread::yield();
        }
        Env_Wake(s.env);
      }
    });
  }
  for (auto& p : posters) p.join();
  posters_done = true;
  ui.join();
  EXPECT_EQ(s.delivered, kThreads * kPerThread);
  EXPECT_EQ(s.reordered, 0);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(s.next[t].at(0), kPerThread);
  stress = nullptr;
}

}  // namespace
