// The kernel's waitable objects and the wait on a set of them, shared by events, mutexes,
// semaphores, threads, processes and (through `extra_ready`) message queues.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/base/handles.h"

namespace platform {

// A waitable object that is signalled once and stays so (threads, processes).
class SignalOnce : public KernelObject {
 public:
  bool waitable() const override { return true; }
  bool is_signaled(DWORD) const override { return signaled_; }
  // Marks the object signalled and wakes waiters.
  void signal();

 private:
  bool signaled_ = false;  // guarded by the hub mutex
};

class Event final : public KernelObject {
 public:
  Event(bool manual_reset, bool initial) : manual_(manual_reset), signaled_(initial) {}
  bool waitable() const override { return true; }
  bool is_signaled(DWORD) const override { return signaled_; }
  void on_wait_satisfied(DWORD) override {
    if (!manual_) signaled_ = false;
  }
  void set();
  void reset();

 private:
  bool manual_;
  bool signaled_;
};

class Mutex final : public KernelObject {
 public:
  bool waitable() const override { return true; }
  bool is_signaled(DWORD thread_id) const override { return count_ == 0 || owner_ == thread_id; }
  void on_wait_satisfied(DWORD thread_id) override;
  bool take_abandoned() override;
  // Fails when the caller does not own it.
  bool release(DWORD thread_id);
  // The owner ended without releasing it.
  void abandon_if_owned_by(DWORD thread_id);

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;
};

class Semaphore final : public KernelObject {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  bool waitable() const override { return true; }
  bool is_signaled(DWORD) const override { return count_ > 0; }
  void on_wait_satisfied(DWORD) override { --count_; }
  bool release(LONG n, LONG* previous);

 private:
  LONG count_;
  LONG max_;
};

// Waits on `objects` (all of them or any) and on `extra_ready` (checked with the hub mutex
// held). Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + objects.size() when
// `extra_ready` fired, or WAIT_TIMEOUT.
DWORD wait_for_objects(std::span<const std::shared_ptr<KernelObject>> objects, bool wait_all,
                       DWORD timeout_ms, const std::function<bool()>& extra_ready = {});

// Called when a thread of this process ends: its mutexes become abandoned.
void abandon_mutexes_of(DWORD thread_id);

}  // namespace platform
