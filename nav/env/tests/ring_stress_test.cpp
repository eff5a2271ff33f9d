// Four threads post 10,000 functions each into the ring (retrying what the full ring refuses)
// while the UI thread drains on WM_USER+1: every entry arrives once, in order per thread. And
// four threads post callback records while the UI thread cancels every third one that is posted
// and has not run: each such cancel succeeds, a cancelled record never runs, every other one
// runs once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
  void (*before_drain)() = nullptr;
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
    if (stress->before_drain) stress->before_drain();
    Env_DispatchEvents(stress->env);
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// The UI thread: a window whose WM_USER+1 drains the ring, until PostQuitMessage; returns once
// the environment is made.
std::thread start_host(Stress& s, std::atomic<bool>& posters_done) {
  std::atomic<bool> ready{false};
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
  return ui;
}

TEST(RingStress, FourPostersOneDrainEveryEntryOnceInOrder) {
  platform::test::TempDevice device;
  Stress s;
  stress = &s;
  std::atomic<bool> posters_done{false};
  std::thread ui = start_host(s, posters_done);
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

// Callback records posted by four threads; the UI thread cancels every third one that its
// poster has reported posted, while it has not run.
constexpr int kRecords = 3'000;
struct Cancels {
  EnvCallback records[kThreads][kRecords] = {};
  std::atomic<bool> posted[kThreads][kRecords] = {};
  int runs[kThreads][kRecords] = {};        // UI thread only
  bool cancelled[kThreads][kRecords] = {};  // UI thread only
  int cursor[kThreads] = {};                // UI thread only: the next record to look at
  int settled = 0;                          // UI thread only: records run or cancelled
  int failed_cancels = 0;
};
Cancels* cancels = nullptr;

void finish_if_settled() {
  if (cancels->settled == kThreads * kRecords) PostQuitMessage(0);
}

// Cancels every third posted record that has not run; from the host before a drain and from a
// running record (nested in the drain, where the rest of the batch is already taken).
void cancel_posted() {
  Cancels& c = *cancels;
  for (int t = 0; t < kThreads; ++t) {
    for (int& i = c.cursor[t]; i < kRecords && c.posted[t][i].load(std::memory_order_acquire); ++i) {
      if (i % 3 != 0 || c.runs[t][i] != 0) continue;
      Env_CancelCallback(&c.records[t][i]);
      if (c.records[t][i].cancel != nullptr) {
        ++c.failed_cancels;  // queued and not run, so it must have been found
        continue;
      }
      c.cancelled[t][i] = true;
      ++c.settled;
    }
  }
  finish_if_settled();
}

void record_ran(void* data) {
  auto v = reinterpret_cast<std::uintptr_t>(data);
  int t = static_cast<int>(v >> 20), i = static_cast<int>(v & 0xFFFFF);
  if (++cancels->runs[t][i] == 1 && !cancels->cancelled[t][i]) ++cancels->settled;
  if (i % 7 == 0) cancel_posted();
  finish_if_settled();
}

TEST(RingStress, CancelsFromTheUiThreadWhilePostersRun) {
  platform::test::TempDevice device;
  Stress s;
  stress = &s;
  auto c = std::make_unique<Cancels>();
  cancels = c.get();
  s.before_drain = cancel_posted;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRecords; ++i) {
      c->records[t][i].notify = record_ran;
      c->records[t][i].notify_data =
          reinterpret_cast<void*>(static_cast<std::uintptr_t>(t) << 20 | static_cast<std::uintptr_t>(i));
    }
  std::atomic<bool> posters_done{false};
  std::thread ui = start_host(s, posters_done);
  ASSERT_NE(s.env, nullptr);

  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kRecords; ++i) {
        while (!Env_PostCallback(s.env, &c->records[t][i])) {
          Env_Wake(s.env);
          std::this_thread::yield();
        }
        c->posted[t][i].store(true, std::memory_order_release);
        Env_Wake(s.env);
      }
      Env_Wake(s.env);  // the last posted flags come after the last wake's drain may have looked
    });
  }
  for (auto& p : posters) p.join();
  posters_done = true;
  // The last flags may have been set after the drain that ran the last records: one more wake.
  PostMessageW(s.window, WM_USER + 1, 0, 0);
  ui.join();
  int wrong = 0, cancelled = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRecords; ++i) {
      if (c->cancelled[t][i]) ++cancelled;
      if (c->runs[t][i] != (c->cancelled[t][i] ? 0 : 1)) ++wrong;
    }
  EXPECT_EQ(c->failed_cancels, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(cancelled, 0);
  cancels = nullptr;
  stress = nullptr;
}

}  // namespace
