// Posting into the ring and draining it on one thread; four posters against one drain; and a
// worker handing results to a UI thread through the ring (Env_PostFunction, Env_Wake, WM_USER+1,
// Env_DispatchEvents) beside the plain hand-off of a deque under a mutex and condition variable.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "nav/env/env.h"
#include "nav/env/event_ring.h"
#include "platform/api/kernel.h"
#include "platform/api/user.h"
#include "platform/testing/bench_compare.h"
#include "platform/win/window_state.h"

namespace {

void count(void* counter) { ++*static_cast<long*>(counter); }

void BM_PostAndDrainFullRing(benchmark::State& state) {
  EnvSettings s{};
  EnvContext* env = Env_Create(&s);
  long delivered = 0;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) Env_PostFunction(env, count, &delivered);
    Env_DispatchEvents(env);
  }
  state.SetItemsProcessed(delivered);
  Env_Destroy(env);
}
BENCHMARK(BM_PostAndDrainFullRing);

void BM_FourPostersOneDrain(benchmark::State& state) {
  EnvSettings s{};
  EnvContext* env = Env_Create(&s);
  long delivered = 0;
  for (auto _ : state) {
    delivered = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
      posters.emplace_back([&] {
        for (int i = 0; i < 10'000; ++i)
          while (!Env_PostFunction(env, count, &delivered)) std::this_thread::yield();
        ++done;
      });
    while (done < 4 || delivered < 40'000) Env_DispatchEvents(env);
    for (auto& p : posters) p.join();
  }
  state.SetItemsProcessed(state.iterations() * 40'000);
  Env_Destroy(env);
}
BENCHMARK(BM_FourPostersOneDrain)->Unit(benchmark::kMillisecond);

constexpr int kPosts = 200'000;
constexpr int kYieldEvery = 64;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One round's record: when each post was made and how long it took to run. A round runs from
// the first post (the consumer already waiting) to the moment the last entry ran.
struct Latencies {
  std::vector<std::int64_t> posted = std::vector<std::int64_t>(kPosts);
  std::vector<double> waited_us = std::vector<double>(kPosts);
  int ran = 0;
  std::int64_t last = 0;
  void arrive(std::size_t i) {
    const std::int64_t t = now_ns();
    waited_us[i] = static_cast<double>(t - posted[i]) / 1000.0;
    if (++ran == kPosts) last = t;
  }
  bench::Round round(std::int64_t start) {
    bench::Round r;
    r.figure = kPosts / (static_cast<double>(last - start) / 1e9);
    r.p50_us = bench::percentile(waited_us, 50);
    r.p99_us = bench::percentile(waited_us, 99);
    return r;
  }
};

// The UI thread of the ring side: a window whose WM_USER+1 drains the ring.
struct RingHost {
  EnvContext* env = nullptr;
  HWND window = nullptr;
  Latencies* lat = nullptr;
  std::thread ui;
  std::atomic<bool> ready{false};

  static RingHost*& current() {
    static RingHost* h = nullptr;
    return h;
  }
  static void arrived(void* argument) {
    RingHost* h = current();
    h->lat->arrive(reinterpret_cast<std::uintptr_t>(argument));
    if (h->lat->ran == kPosts) PostQuitMessage(0);
  }
  static int wake(std::uint32_t code, std::uint32_t, std::uintptr_t, void* data) {
    if (code == HOSTNOTIFY_WAKE) return PostMessageW(static_cast<HWND>(data), WM_USER + 1, 0, 0) ? 1 : 0;
    return 1;
  }
  static LRESULT proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 1) {
      Env_DispatchEvents(current()->env);
      return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
  }

  bench::Round run() {
    Latencies l;
    lat = &l;
    current() = this;
    ready = false;
    ui = std::thread([this] {
      static bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"RingBenchHost";
        return RegisterClassW(&wc) != 0;
      }();
      (void)registered;
      window = CreateWindowExW(0, u"RingBenchHost", u"bench", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                               nullptr, nullptr);
      EnvSettings settings{};
      settings.screen_width = 240;
      settings.screen_height = 294;
      settings.notify = wake;
      settings.notify_data = window;
      settings.host_window = window;
      env = Env_Create(&settings);
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists before the first post
      ready = true;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      Env_Destroy(env);
      DestroyWindow(window);
      platform::win::end_thread(GetCurrentThreadId());
    });
    while (!ready) std::this_thread::yield();
    const std::int64_t start = now_ns();
    for (int i = 0; i < kPosts; ++i) {
      l.posted[i] = now_ns();
      while (!Env_PostFunction(env, arrived, reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)))) {
        Env_Wake(env);
        std::this_thread::yield();
      }
      Env_Wake(env);
      if (i % kYieldEvery == kYieldEvery - 1) std::this_thread::yield();
    }
    ui.join();
    return l.round(start);
  }
};

// The plain way: a deque under a mutex, a condition variable to wake the consumer, which takes
// everything queued at once. With `bound` the deque holds at most that many entries and a
// poster finding it full yields and tries again, as the ring's poster does; without it the
// deque grows without limit.
bench::Round hand_off(std::size_t bound) {
  Latencies l;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::size_t> queue;
  std::atomic<bool> ready{false};
  std::thread ui([&] {
    std::deque<std::size_t> taken;
    ready = true;
    while (l.ran < kPosts) {
      {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return !queue.empty(); });
        taken.swap(queue);
      }
      for (std::size_t i : taken) l.arrive(i);
      taken.clear();
    }
  });
  while (!ready) std::this_thread::yield();
  const std::int64_t start = now_ns();
  for (int i = 0; i < kPosts; ++i) {
    l.posted[i] = now_ns();
    for (;;) {
      {
        std::lock_guard g(m);
        if (!bound || queue.size() < bound) {
          queue.push_back(static_cast<std::size_t>(i));
          break;
        }
      }
      cv.notify_one();
      std::this_thread::yield();
    }
    cv.notify_one();
    if (i % kYieldEvery == kYieldEvery - 1) std::this_thread::yield();
  }
  ui.join();
  return l.round(start);
}

// Like with like: the hand-off holds at most as many entries as the ring's slots.
void BM_RingAgainstHandOff(benchmark::State& state) {
  bench::use_temporary_device();
  for (auto _ : state) {
    RingHost host;
    auto c = bench::interleave(static_cast<int>(state.range(0)), [&] { return host.run(); },
                               [] { return hand_off(nav::EventRing::kSlots); });
    bench::report(state, "ring post to run (200k)", "posts/s", c);
  }
}
BENCHMARK(BM_RingAgainstHandOff)->Arg(11)->Iterations(1)->Unit(benchmark::kMillisecond);

// Against a deque without a limit: its poster never waits for the consumer, so on a loaded
// machine a consumer that is not running costs it nothing until the end.
void BM_RingAgainstUnboundedHandOff(benchmark::State& state) {
  bench::use_temporary_device();
  for (auto _ : state) {
    RingHost host;
    auto c = bench::interleave(static_cast<int>(state.range(0)), [&] { return host.run(); }, [] { return hand_off(0); });
    bench::report(state, "ring against unbounded deque", "posts/s", c);
  }
}
BENCHMARK(BM_RingAgainstUnboundedHandOff)->Arg(11)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
