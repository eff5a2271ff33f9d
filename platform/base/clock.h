// The one clock of the platform. Every wait that the programs time (1000 ms, 2000 ms, 10 s)
// runs on it, so a test can replace it with a fake clock and advance time by hand.
//
// All blocking inside one process waits on the wait hub. Its locking rules:
// - One mutex (hub().mutex) guards every state a waiter may wait for: kernel objects, message
//   queues and windows, the fake clock's time, the device server's answers. Whoever changes such
//   state does so under it.
// - Every waiting thread sleeps on a wake point of its own (a condition variable, waited on with
//   the hub mutex), registered while it sleeps. A change wakes only the threads it concerns:
//   hub_wake_thread() the one thread a message queue belongs to, an object the threads its
//   waiter list names (sync.h), hub_notify() every sleeper for the rare changes that anyone
//   may wait for. A waiter checks its condition with the hub mutex held before it sleeps and
//   stays registered until it has checked again, so a change made under the mutex followed by
//   its wake cannot fall between the check and the sleep.
// - The list of sleepers has a lock of its own, taken after the hub mutex when both are held,
//   so that a wake may be sent with or without the hub mutex.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/api/types.h"

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the device started (the tick count base).
  virtual std::int64_t tick_ms() const = 0;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t utc_ms() const = 0;
  // Blocks on `cv` (with `lock` held on the hub mutex) until notified or, when given, until the
  // tick count reaches `deadline_tick`. May return early; callers re-check.
  virtual void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::optional<std::int64_t> deadline_tick) = 0;
};

class RealClock final : public Clock {
 public:
  std::int64_t tick_ms() const override;
  std::int64_t utc_ms() const override;
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            std::optional<std::int64_t> deadline_tick) override;
};

// Time stands still until advanced. Waits with a deadline sleep until advance() passes it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_tick_ms = 1'000'000, std::int64_t start_utc_ms = 1'767'225'600'000);
  std::int64_t tick_ms() const override;
  std::int64_t utc_ms() const override;
  void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
            std::optional<std::int64_t> deadline_tick) override;

  void advance(std::int64_t ms);
  void set_utc_ms(std::int64_t utc);

 private:
  // Read without the hub mutex (waiters hold it); written under it, so a waiter either sees the
  // new time or is already waiting when advance() notifies.
  std::atomic<std::int64_t> tick_;
  std::atomic<std::int64_t> utc_;
};

// Fixes the wall clock of the real clock at `utc_ms` (the device's "fixed_time"), or with
// nullopt lets it run again. The tick count runs on either way.
void set_fixed_wall_time(std::optional<std::int64_t> utc_ms);

Clock& current_clock();
// Replaces the process's clock; returns the previous one. Tests restore it when done.
std::shared_ptr<Clock> set_clock(std::shared_ptr<Clock> clock);

// The wait hub.
struct WaitHub {
  std::mutex mutex;
  int sleepers = 0;  // threads blocked in hub_wait right now (tests wait for them)
};
WaitHub& hub();

// A thread's wake point. hub_wait registers the calling thread's own; kernel objects keep the
// wake points of the threads waiting on them.
struct Waiter {
  std::condition_variable cv;
  // An eventfd that stands in for the condition variable while the thread sleeps in
  // hub_wait_fd (made on its first such wait, closed with the thread).
  int event_fd = -1;
  ~Waiter();
  // Guarded by the list's lock: the platform's id of the thread (0 while it has none), whether
  // it is in the list of sleepers, and whether it sleeps on event_fd rather than on cv.
  DWORD thread = 0;
  bool sleeping = false;
  bool polls = false;
  Waiter* prev = nullptr;
  Waiter* next = nullptr;
};
// The calling thread's wake point.
Waiter& this_waiter();
// Wakes this waiter if it sleeps (with or without the hub mutex held).
void wake(Waiter& waiter);

// Wakes every sleeping thread; call after changing state under the hub mutex (or after
// releasing it).
void hub_notify();
// Wakes the sleeping threads with this platform id only: for a change that only the thread
// itself waits for (a message in its queue).
void hub_wake_thread(DWORD thread);

// With `lock` held on the hub mutex: waits until `ready()` holds or `timeout_ms` has passed on
// the clock (INFINITE waits for ever, 0 only tests). Returns whether `ready()` held.
bool hub_wait(std::unique_lock<std::mutex>& lock, DWORD timeout_ms, const std::function<bool()>& ready);

// As hub_wait, while also watching the descriptor `fd`: when it is readable, `readable()` runs
// (with `lock` held) and the wait goes on (without `fd` once readable() answers false). The thread sleeps in poll() on its eventfd and `fd`,
// with the hub mutex released, so whatever comes on `fd` wakes this thread itself.
bool hub_wait_fd(std::unique_lock<std::mutex>& lock, DWORD timeout_ms, const std::function<bool()>& ready, int fd,
                 const std::function<bool()>& readable);

// Sleep on the platform clock.
void sleep_ms(DWORD ms);

}  // namespace platform
