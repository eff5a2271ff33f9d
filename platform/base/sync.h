// The kernel's waitable objects and the wait on a set of them, shared by events, mutexes,
// semaphores, threads, processes and (through `extra_ready`) message queues.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/handles.h"
#include "platform/base/result.h"

namespace platform {

struct Waiter;

// A waitable object of this process. A wait on it puts the waiting thread's wake point in the
// object's list for as long as it waits, and a change that may satisfy a wait wakes the threads
// in that list, all of them, so that none of the several objects of a wait for all of them can
// lose the wake that wait needs (hub mutex held for all of it).
class LocalWaitable : public KernelObject {
 public:
  bool waitable() const override { return true; }
  void watch(Waiter* w) { waiters_.push_back(w); }
  void unwatch(Waiter* w) { std::erase(waiters_, w); }

 protected:
  void wake_waiters();

 private:
  std::vector<Waiter*> waiters_;
};

// A waitable object that is signalled once and stays so (threads, processes).
class SignalOnce : public LocalWaitable {
 public:
  bool waitable() const override { return true; }
  bool is_signaled(DWORD) const override { return signaled_; }
  // Marks the object signalled and wakes waiters (every sleeper: a thread's or program's end
  // is rare and may be waited for in other ways too).
  void signal();

 private:
  bool signaled_ = false;  // guarded by the hub mutex
};

class Event final : public LocalWaitable {
 public:
  Event(bool manual_reset, bool initial) : manual_(manual_reset), signaled_(initial) {}
  bool is_signaled(DWORD) const override { return signaled_; }
  void on_wait_satisfied(DWORD) override {
    if (!manual_) signaled_ = false;
  }
  void set();
  void reset();
  // Releases the threads waiting right now (a manual-reset event) or one of them (auto-reset)
  // and leaves the event reset.
  void pulse();

  // A wait in progress registers a flag that a pulse raises (hub mutex held).
  void watch(bool* pulsed) { watchers_.push_back(pulsed); }
  void unwatch(bool* pulsed) { std::erase(watchers_, pulsed); }

 private:
  bool manual_;
  bool signaled_;
  std::vector<bool*> watchers_;  // oldest wait first
};

class Mutex final : public LocalWaitable {
 public:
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

class Semaphore final : public LocalWaitable {
 public:
  Semaphore(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  bool is_signaled(DWORD) const override { return count_ > 0; }
  void on_wait_satisfied(DWORD) override { --count_; }
  bool release(LONG n, LONG* previous);

 private:
  LONG count_;
  LONG max_;
};

// A named object that lives outside this process: the device server keeps it, so that every
// program of the device sees the same one. The server's client implements these.
class RemoteObject : public KernelObject {
 public:
  enum class Kind { Event, Mutex, Semaphore };
  explicit RemoteObject(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  bool waitable() const override { return true; }  // waits go through the keeper (RemoteWait)

  // Each returns ERROR_SUCCESS or the platform's error.
  enum class EventOp { Set, Reset, Pulse };
  virtual DWORD event_op(EventOp op) = 0;
  virtual DWORD release_mutex(DWORD thread_id) = 0;
  virtual DWORD release_semaphore(LONG count, LONG* previous) = 0;

 private:
  Kind kind_;
};

// What the keeper set aside for a wait: for a wait on any object the position (among the
// remote objects of the wait) of the one granted; for a wait on all, every one (index 0).
struct RemoteGrant {
  std::size_t index = 0;
  bool abandoned = false;
};

// One wait of a thread on remote objects. The keeper hands a mutex, semaphore or auto-reset
// event over in two phases: it sets the object aside for the waiter (granted()), and the waiter
// either keeps it (accept()) or, when a local object of the same wait won, gives it back.
class RemoteWait {
 public:
  // Ends the wait; anything granted and not accepted goes back to its keeper.
  virtual ~RemoteWait() = default;
  // With the hub mutex held.
  virtual std::optional<RemoteGrant> granted() = 0;
  virtual bool failed() = 0;       // the keeper is gone: the wait fails
  virtual bool answered() = 0;     // the keeper has looked at the wait once (even a zero
                                   // time-out waits for that)
  virtual bool parked() = 0;       // given back and not asked again yet
  virtual void accept() = 0;
  // Without the hub mutex (they talk to the keeper).
  virtual void give_back() = 0;    // returns the grant; the wait parks
  virtual void rearm() = 0;        // a parked wait asks again
};

// The keeper of named objects for this process (the device server's client). Without one,
// named objects are shared by the threads of this process only.
class NamedObjectHost {
 public:
  virtual ~NamedObjectHost() = default;
  struct Made {
    std::shared_ptr<KernelObject> object;
    bool existed = false;
  };
  // Creates the named object, or opens it when it exists (`existed`); with `open_only` a
  // missing one is ERROR_FILE_NOT_FOUND. A name that another kind of object holds is
  // ERROR_INVALID_HANDLE. For an existing object the creation arguments are ignored.
  virtual Result<Made> create_event(std::u16string_view name, bool manual_reset, bool initial, bool open_only) = 0;
  virtual Result<Made> create_mutex(std::u16string_view name, bool initial_owner, bool open_only) = 0;
  virtual Result<Made> create_semaphore(std::u16string_view name, LONG initial, LONG maximum, bool open_only) = 0;
  // Starts a wait of the calling thread; null (with the last error set) when it cannot.
  virtual std::unique_ptr<RemoteWait> begin_wait(std::span<RemoteObject* const> objects, bool wait_all) = 0;
  // A thread of this process ended: the remote mutexes it holds become abandoned.
  virtual void thread_ended(DWORD thread_id) = 0;
};
void set_named_object_host(std::shared_ptr<NamedObjectHost> host);
std::shared_ptr<NamedObjectHost> named_object_host();

// Waits on `objects` (all of them or any) and on `extra_ready` (checked with the hub mutex
// held). Returns WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_OBJECT_0 + objects.size() when
// `extra_ready` fired, or WAIT_TIMEOUT.
DWORD wait_for_objects(std::span<const std::shared_ptr<KernelObject>> objects, bool wait_all,
                       DWORD timeout_ms, const std::function<bool()>& extra_ready = {});

// Called when a thread of this process ends: its mutexes become abandoned.
void abandon_mutexes_of(DWORD thread_id);

}  // namespace platform
