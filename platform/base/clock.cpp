/*
 * Supplies the current time and the sleep and wake machinery that blocking calls share. A wait
 * checks its condition under the hub mutex, puts the thread's own Waiter on the sleepers' list,
 * and blocks in the current clock's wait() or, when it also watches a descriptor, in poll().
 * Wakers walk the list under its own lock and signal the entries concerned; each woken thread then
 * checks its condition and deadline again. The clock is read through a cached pointer that
 * set_clock() replaces.
 */
#include "platform/base/clock.h"

#include "platform/base/ids.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>

namespace platform {

namespace {

std::int64_t monotonic_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Rounds down to whole milliseconds: 5 s and 1,999,999 ns give 5001. The cast comes first so
  // that the product is formed in 64 bits.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::shared_ptr<Clock>& clock_slot() {
  static std::shared_ptr<Clock> slot = std::make_shared<RealClock>();
  return slot;
}

std::mutex& clock_slot_mutex() {
  static std::mutex m;
  return m;
}

// Stands for "not fixed", so that 0 and times before 1970 can still be fixed.
constexpr std::int64_t kWallTimeRuns = INT64_MIN;
std::atomic<std::int64_t> fixed_wall_time{kWallTimeRuns};

// The current clock, cached without a lock on the hot path; replaced only by tests.
std::atomic<Clock*> active_clock{nullptr};

}  // namespace

std::int64_t RealClock::tick_ms() const { return monotonic_ms(); }

void set_fixed_wall_time(std::optional<std::int64_t> utc_ms) { fixed_wall_time = utc_ms.value_or(kWallTimeRuns); }

std::int64_t RealClock::utc_ms() const {
  if (const std::int64_t fixed = fixed_wall_time.load(std::memory_order_relaxed); fixed != kWallTimeRuns) return fixed;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

void RealClock::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     std::optional<std::int64_t> deadline_tick) {
  if (!deadline_tick) {
    cv.wait(lock);
    return;
  }
  // steady_clock is CLOCK_MONOTONIC, the tick base.
  auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(*deadline_tick));
  cv.wait_until(lock, deadline);
}

FakeClock::FakeClock(std::int64_t start_tick_ms, std::int64_t start_utc_ms)
    : tick_(start_tick_ms), utc_(start_utc_ms) {}

std::int64_t FakeClock::tick_ms() const { return tick_.load(); }

std::int64_t FakeClock::utc_ms() const { return utc_.load(); }

void FakeClock::wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     std::optional<std::int64_t>) {
  // Time moves only in advance(), which notifies the hub.
  cv.wait(lock);
}

// Moves tick and wall time together. A 500 ms wait begun at tick 1,000,000 has its deadline at
// 1,000,500: advance(499) wakes it only to sleep again, and a further advance(1) ends it.
void FakeClock::advance(std::int64_t ms) {
  {
    std::lock_guard g(hub().mutex);
    tick_ += ms;
    utc_ += ms;
  }
  hub_notify();
}

void FakeClock::set_utc_ms(std::int64_t utc) {
  {
    std::lock_guard g(hub().mutex);
    utc_ = utc;
  }
  hub_notify();
}

// The first call publishes the slot's clock; later calls take the pointer without a lock. The
// reference carries no ownership, so whoever replaces the clock must keep the old one alive while
// it is in use.
Clock& current_clock() {
  Clock* c = active_clock.load(std::memory_order_acquire);
  if (c) return *c;
  std::lock_guard g(clock_slot_mutex());
  active_clock.store(clock_slot().get(), std::memory_order_release);
  return *clock_slot();
}

std::shared_ptr<Clock> set_clock(std::shared_ptr<Clock> next) {
  std::lock_guard g(clock_slot_mutex());
  auto previous = clock_slot();
  // A null `next` installs a new RealClock, so the slot is never empty.
  clock_slot() = next ? std::move(next) : std::make_shared<RealClock>();
  active_clock.store(clock_slot().get(), std::memory_order_release);
  // A wait already running keeps the clock it began with, so the woken threads check their
  // deadlines against that one.
  hub_notify();
  return previous;
}

WaitHub& hub() {
  static WaitHub* h = new WaitHub;  // never destroyed: threads may still wait at exit
  return *h;
}

namespace {

// The sleeping threads, in a list of their wake points under a lock of its own.
struct Sleepers {
  std::mutex mutex;
  Waiter* first = nullptr;
};
Sleepers& sleepers() {
  static Sleepers* s = new Sleepers;  // never destroyed, as the hub
  return *s;
}

// Wakes `w`, which is in the list; with the list's lock held.
void signal(Waiter& w) {
  if (w.polls) {
    const std::uint64_t one = 1;
    (void)!::write(w.event_fd, &one, sizeof one);
  } else {
    // One is enough, since only the thread that owns the Waiter sleeps on its cv.
    w.cv.notify_one();
  }
}

void add_sleeper(Waiter& w, DWORD thread, bool polls = false) {
  auto& s = sleepers();
  std::lock_guard g(s.mutex);
  w.thread = thread;
  w.prev = nullptr;
  w.next = s.first;
  if (s.first) s.first->prev = &w;
  s.first = &w;
  w.sleeping = true;
  w.polls = polls;
}

void remove_sleeper(Waiter& w) {
  auto& s = sleepers();
  std::lock_guard g(s.mutex);
  if (w.prev) w.prev->next = w.next;
  else s.first = w.next;
  if (w.next) w.next->prev = w.prev;
  w.prev = w.next = nullptr;
  w.sleeping = false;
  w.polls = false;
}

// The calling thread on the sleepers' list for the life of a wait.
struct Sleeping {
  Waiter& w;
  // Takes the id only if the thread already has one: allocating an id may ask the server, which
  // must not happen under the hub mutex. Without one the thread is listed as 0.
  Sleeping(Waiter& waiter, bool polls) : w(waiter) { add_sleeper(w, known_thread_id(), polls); }
  ~Sleeping() { remove_sleeper(w); }
  Sleeping(const Sleeping&) = delete;
  Sleeping& operator=(const Sleeping&) = delete;
};

std::optional<std::int64_t> deadline_of(Clock& c, DWORD timeout_ms) {
  if (timeout_ms == INFINITE) return std::nullopt;
  // The sum is 64 bits wide, so a long timeout does not wrap as a 32-bit tick count would.
  return c.tick_ms() + timeout_ms;
}

}  // namespace

Waiter::~Waiter() {
  if (event_fd >= 0) ::close(event_fd);
}

Waiter& this_waiter() {
  static thread_local Waiter waiter;
  return waiter;
}

void wake(Waiter& waiter) {
  auto& s = sleepers();
  std::lock_guard g(s.mutex);
  // A thread that is not listed needs no signal: it checks its condition before it sleeps.
  if (waiter.sleeping) signal(waiter);
}

void hub_notify() {
  auto& s = sleepers();
  std::lock_guard g(s.mutex);
  for (Waiter* w = s.first; w; w = w->next) signal(*w);
}

void hub_wake_thread(DWORD thread) {
  auto& s = sleepers();
  std::lock_guard g(s.mutex);
  for (Waiter* w = s.first; w; w = w->next)
    if (w->thread == thread) signal(*w);
}

bool hub_wait(std::unique_lock<std::mutex>& lock, DWORD timeout_ms, const std::function<bool()>& ready) {
  if (ready()) return true;
  if (timeout_ms == 0) return false;
  Clock& c = current_clock();
  const std::optional<std::int64_t> deadline = deadline_of(c, timeout_ms);
  Waiter& me = this_waiter();
  const Sleeping sleeping(me, false);
  for (;;) {
    // Tested before the deadline, so a condition that comes true just as time runs out still
    // counts as met.
    if (ready()) return true;
    if (deadline && c.tick_ms() >= *deadline) return false;
    // Changed under the hub mutex, which the wait gives up only as the thread blocks; whoever
    // reads the count under the mutex counts threads that really sleep.
    ++hub().sleepers;
    c.wait(lock, me.cv, deadline);
    --hub().sleepers;
  }
}

bool hub_wait_fd(std::unique_lock<std::mutex>& lock, DWORD timeout_ms, const std::function<bool()>& ready, int fd,
                 const std::function<bool()>& readable) {
  Waiter& me = this_waiter();
  if (me.event_fd < 0) me.event_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (me.event_fd < 0) return hub_wait(lock, timeout_ms, ready);  // out of descriptors: as a plain wait
  if (ready()) return true;
  if (timeout_ms == 0) return false;
  Clock& c = current_clock();
  // A fake clock moves only by advance(), which wakes every sleeper: poll() needs no timeout.
  const bool real = dynamic_cast<FakeClock*>(&c) == nullptr;
  const std::optional<std::int64_t> deadline = deadline_of(c, timeout_ms);
  const Sleeping sleeping(me, true);
  for (;;) {
    if (ready()) return true;
    int wait_ms = -1;
    if (deadline) {
      const std::int64_t left = *deadline - c.tick_ms();
      if (left <= 0) return false;
      // poll() takes an int. A timeout of 3,000,000,000 ms first polls for 2,147,483,647 ms, and
      // the next pass polls for the 852,516,353 ms that are left.
      if (real) wait_ms = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
    }
    pollfd fds[2] = {{me.event_fd, POLLIN, 0}, {fd, POLLIN, 0}};  // fd < 0: poll() leaves it out
    ++hub().sleepers;
    // The thread is already listed as polling, so a wake sent between here and poll() stays in the
    // eventfd's counter and makes poll() return at once.
    lock.unlock();
    int n;
    do {
      n = ::poll(fds, 2, wait_ms);
    } while (n < 0 && errno == EINTR);
    lock.lock();
    --hub().sleepers;
    // One read sets the counter back to 0 however many wakes came in. Left unread, it would end
    // every later poll() at once.
    if (n > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t count = 0;
      (void)!::read(me.event_fd, &count, sizeof count);
    }
    // Tests all of revents because poll() also reports hang-ups and errors, which were not asked
    // for. Dropping `fd` keeps a descriptor in such a state from turning the loop into a spin.
    if (n > 0 && fds[1].revents && !readable()) fd = -1;
  }
}

void sleep_ms(DWORD ms) {
  std::unique_lock lock(hub().mutex);
  // The condition never holds, so a wake only leads to another look at the deadline; 0 returns at
  // once.
  hub_wait(lock, ms, [] { return false; });
}

}  // namespace platform
