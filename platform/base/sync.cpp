/*
 * Implements events, mutexes and semaphores and the API calls that create, open, signal and wait
 * for them. A named object goes to the installed NamedObjectHost or, without one, to a name table
 * in this process; unnamed objects are local. Local state changes under the hub mutex, and the
 * change wakes waiting threads, which check again and take what they waited for without letting go
 * of the mutex in between. A wait that includes remote objects also drives a RemoteWait, whose
 * give_back() and rearm() run with the hub mutex released.
 */
#include "platform/base/sync.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/base/clock.h"
#include "platform/base/ids.h"
#include "platform/base/text.h"

namespace platform {

// Call with the hub mutex held, which also guards changes to waiters_. All watching threads wake;
// one that finds the object already taken goes back to sleep.
void LocalWaitable::wake_waiters() {
  for (Waiter* w : waiters_) wake(*w);
}

void SignalOnce::signal() {
  {
    std::lock_guard g(hub().mutex);
    signaled_ = true;
  }
  // Reaches every sleeper, including threads that wait through hub_wait() and are on no object's
  // waiter list.
  hub_notify();
}

void Event::set() {
  std::lock_guard g(hub().mutex);
  signaled_ = true;
  wake_waiters();
}

void Event::reset() {
  std::lock_guard g(hub().mutex);
  signaled_ = false;
}

// The event ends up unsignaled, so a woken thread could not tell from signaled_ that a pulse came.
// The pulse is therefore noted in the flags of the waits watching now: all of them for a manual
// event, the front one otherwise. Without watchers it leaves no trace.
void Event::pulse() {
  std::lock_guard g(hub().mutex);
  if (manual_) {
    for (bool* w : watchers_) *w = true;
  } else if (!watchers_.empty()) {
    *watchers_.front() = true;
  }
  signaled_ = false;
  wake_waiters();
}

void Mutex::on_wait_satisfied(DWORD thread_id) {
  owner_ = thread_id;
  // Each satisfied wait adds one, and each needs its own release().
  ++count_;
}

bool Mutex::take_abandoned() {
  bool was = abandoned_;
  abandoned_ = false;
  return was;
}

bool Mutex::release(DWORD thread_id) {
  std::lock_guard g(hub().mutex);
  // Only the owner may release. After two acquisitions the first release takes count_ from 2 to 1
  // and wakes nobody; the second reaches 0 and frees the mutex.
  if (count_ == 0 || owner_ != thread_id) return false;
  if (--count_ == 0) {
    owner_ = 0;
    wake_waiters();
  }
  return true;
}

// Needs the hub mutex held and wakes nobody; abandon_mutexes_of() sees to both.
void Mutex::abandon_if_owned_by(DWORD thread_id) {
  if (count_ != 0 && owner_ == thread_id) {
    count_ = 0;
    owner_ = 0;
    abandoned_ = true;
  }
}

bool Semaphore::release(LONG n, LONG* previous) {
  std::lock_guard g(hub().mutex);
  // Subtracting from max_ avoids the overflow that count_ + n could have. With count_ 3, max_ 5
  // and n 3, 3 > 2 refuses the whole release, and neither count_ nor *previous changes.
  if (n <= 0 || count_ > max_ - n) return false;
  if (previous) *previous = count_;
  count_ += n;
  wake_waiters();
  return true;
}

namespace {

// Mutexes of this process, so that a thread's end can abandon the ones it holds.
struct MutexRegistry {
  std::mutex m;
  // Weak, so that being listed here does not keep a closed mutex alive.
  std::vector<std::weak_ptr<Mutex>> all;
};
MutexRegistry& mutexes() {
  static MutexRegistry* r = new MutexRegistry;
  return *r;
}

// Named objects of this process, by folded name.
struct NameTable {
  std::mutex m;
  // Weak, so a name lasts only as long as its object; an expired entry counts as missing.
  std::unordered_map<std::u16string, std::weak_ptr<KernelObject>> objects;
};
NameTable& names() {
  static NameTable* t = new NameTable;
  return *t;
}

std::mutex& host_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<NamedObjectHost>& host_slot() {
  static auto* h = new std::shared_ptr<NamedObjectHost>;
  return *h;
}

// Finds or creates a process-local named object of type T; reports ERROR_ALREADY_EXISTS for an
// existing one and ERROR_INVALID_HANDLE when the name belongs to an object of another type.
// With `open_only` a missing name is ERROR_FILE_NOT_FOUND.
template <class T, class Make>
HANDLE create_local(LPCWSTR name, bool open_only, Make make) {
  if (!name || !*name) {
    if (open_only) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    SetLastError(ERROR_SUCCESS);
    return insert_handle(make());
  }
  auto key = fold_case(u16_view(name));
  auto& t = names();
  // Held from the lookup until the new object is stored, so two threads that create the same name
  // get the same object. make() and insert_handle() take their own locks inside this one; keep
  // that order.
  std::lock_guard g(t.m);
  // operator[] adds an empty entry for an unknown name, which the open_only branch erases again.
  if (auto existing = t.objects[key].lock()) {
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    // The existing object gets one more handle; make() is not called, so the caller's initial
    // settings have no effect.
    return insert_handle(existing);
  }
  if (open_only) {
    t.objects.erase(key);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  auto object = make();
  t.objects[key] = object;
  SetLastError(ERROR_SUCCESS);
  return insert_handle(object);
}

// A named object goes to the keeper when there is one; unnamed ones always stay here.
template <class T, class Make, class Remote>
HANDLE create_named(LPCWSTR name, bool open_only, Make make, Remote remote) {
  if (name && *name) {
    if (std::char_traits<char16_t>::length(name) > MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return nullptr;
    }
    // With a host installed the local table is not consulted for names, even when the host reports
    // a failure.
    if (auto host = named_object_host()) {
      Result<NamedObjectHost::Made> made = remote(*host, u16_view(name));
      if (!made) return fail_with(made, static_cast<HANDLE>(nullptr));
      HANDLE h = insert_handle(std::move(made->object));
      SetLastError(made->existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return h;
    }
  }
  return create_local<T>(name, open_only, make);
}

// A pulse counts as signaled although the event itself no longer is.
bool signaled_for(const KernelObject& o, DWORD tid, bool pulsed) { return pulsed || o.is_signaled(tid); }

}  // namespace

void set_named_object_host(std::shared_ptr<NamedObjectHost> host) {
  std::lock_guard g(host_mutex());
  host_slot() = std::move(host);
}

std::shared_ptr<NamedObjectHost> named_object_host() {
  // The caller gets its own share, so the host survives a call in progress even if it is replaced
  // meanwhile.
  std::lock_guard g(host_mutex());
  return host_slot();
}

// Returns WAIT_OBJECT_0 or WAIT_ABANDONED_0, plus the index unless wait_all is set; WAIT_OBJECT_0
// + n when extra_ready() ends the wait; else WAIT_TIMEOUT or WAIT_FAILED. Call it without the hub
// mutex, which it locks itself. extra_ready() runs with that mutex held.
DWORD wait_for_objects(std::span<const std::shared_ptr<KernelObject>> objects, bool wait_all,
                       DWORD timeout_ms, const std::function<bool()>& extra_ready) {
  // Fetched before the hub mutex is locked, because a thread's first id may need a round trip to
  // the server.
  const DWORD tid = current_thread_id();
  const std::size_t n = objects.size();

  // Remote objects are waited for through their keeper, local ones here.
  std::vector<RemoteObject*> remote;
  // For objects local, remote, local, remote this holds 1 and 3, so a grant with index 1 means
  // position 3.
  std::vector<std::size_t> remote_at;  // position in `objects` of each remote one
  std::vector<char> is_remote(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto* r = dynamic_cast<RemoteObject*>(objects[i].get())) {
      remote.push_back(r);
      remote_at.push_back(i);
      is_remote[i] = 1;
    }
  }
  std::unique_ptr<RemoteWait> rw;  // declared before the lock: ends after it is released
  if (!remote.empty()) {
    auto host = named_object_host();
    if (!host) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    rw = host->begin_wait(remote, wait_all);
    if (!rw) return WAIT_FAILED;
  }

  // Pulses of local events reach this wait through these flags.
  std::unique_ptr<bool[]> pulsed(new bool[n ? n : 1]());
  Waiter* me = &this_waiter();
  std::unique_lock lock(hub().mutex);
  for (std::size_t i = 0; i < n; ++i) {
    // An event is registered twice: the waiter gets the thread woken, and the flag records a
    // pulse.
    if (auto* o = dynamic_cast<LocalWaitable*>(objects[i].get())) o->watch(me);
    if (auto* e = dynamic_cast<Event*>(objects[i].get())) e->watch(&pulsed[i]);
  }
  // The objects hold raw pointers to this wait's flags and waiter, so the destructor must take
  // them back on every way out.
  struct Unwatch {
    std::span<const std::shared_ptr<KernelObject>> objects;
    bool* pulsed;
    Waiter* me;
    ~Unwatch() {  // runs with the hub mutex held (before `lock` is released)
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (auto* o = dynamic_cast<LocalWaitable*>(objects[i].get())) o->unwatch(me);
        if (auto* e = dynamic_cast<Event*>(objects[i].get())) e->unwatch(&pulsed[i]);
      }
    }
  };

  // ready() runs under the hub mutex and must not talk to the keeper. It leaves its request here
  // and returns true, which ends hub_wait() so that the loop below can carry it out.
  enum class Step { None, GiveBack, Rearm };
  Step step = Step::None;
  DWORD result = WAIT_TIMEOUT;
  auto take_local = [&](std::size_t i) {
    objects[i]->on_wait_satisfied(tid);
    // Clears the flag so that one pulse satisfies one wait only.
    pulsed[i] = false;
    return objects[i]->take_abandoned();
  };
  auto ready = [&] {
    if (rw && rw->failed()) {
      SetLastError(ERROR_INVALID_HANDLE);
      result = WAIT_FAILED;
      return true;
    }
    if (wait_all && n > 0) {
      // Looks at all local objects before taking any, so a wait for all takes everything or
      // nothing.
      bool locals = true;
      for (std::size_t i = 0; i < n && locals; ++i)
        if (!is_remote[i] && !signaled_for(*objects[i], tid, pulsed[i])) locals = false;
      // Without remote objects an empty grant stands in, and the local ones alone decide.
      std::optional<RemoteGrant> grant = rw ? rw->granted() : std::optional<RemoteGrant>(RemoteGrant{});
      if (grant && locals) {
        bool abandoned = grant->abandoned;
        for (std::size_t i = 0; i < n; ++i)
          if (!is_remote[i] && take_local(i)) abandoned = true;
        if (rw) rw->accept();
        result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
        return true;
      }
      // Holding the remote part while still waiting for a local object could block other waiters,
      // or deadlock with them.
      if (grant && rw) {  // the remote part is ours but a local one is not ready: return it
        step = Step::GiveBack;
        return true;
      }
      if (locals && rw && rw->parked()) {
        step = Step::Rearm;
        return true;
      }
    } else {
      // The lowest ready index wins, as among local objects alone: a ready local object before
      // the granted one takes its place, and the grant goes back when the wait ends.
      std::optional<RemoteGrant> grant = rw ? rw->granted() : std::nullopt;
      // With four objects and a grant at position 3, the local ones before it are tried first; if
      // number 2 is ready, the result is WAIT_OBJECT_0 + 2. Without a grant this is n, and all
      // local objects are tried.
      const std::size_t granted_at = grant ? remote_at[grant->index] : n;
      for (std::size_t i = 0; i < granted_at; ++i) {
        if (is_remote[i] || !signaled_for(*objects[i], tid, pulsed[i])) continue;
        result = (take_local(i) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
        return true;
      }
      if (grant) {
        rw->accept();
        result = (grant->abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(granted_at);
        return true;
      }
    }
    // Asked last, so an object that is ready wins over the extra condition.
    if (extra_ready && extra_ready()) {
      result = WAIT_OBJECT_0 + static_cast<DWORD>(n);
      return true;
    }
    return false;
  };

  Clock& clock = current_clock();
  // Fixed once, so that steps with the keeper do not lengthen the wait.
  const std::optional<std::int64_t> deadline =
      timeout_ms == INFINITE ? std::nullopt : std::optional<std::int64_t>(clock.tick_ms() + timeout_ms);
  {
    Unwatch unwatch{objects, pulsed.get(), me};
    for (;;) {
      DWORD left = INFINITE;
      if (deadline) {
        std::int64_t d = *deadline - clock.tick_ms();
        // If a keeper step interrupts a 1000 ms wait after 300 ms, the next round waits 700 ms. At
        // 0, hub_wait() still tests once.
        left = d <= 0 ? 0 : static_cast<DWORD>(d);
      }
      // Clears the previous round's request, which would otherwise be carried out again.
      step = Step::None;
      if (!hub_wait(lock, left, ready)) {
        // Out of time; but what the keeper says about the objects right now still counts.
        if (!rw || rw->answered()) break;
        // Even a timeout of 0 waits for this answer, since the state of a remote object is not
        // known here before it comes.
        hub_wait(lock, INFINITE, [&] { return rw->answered(); });
        // May also ask for a keeper step, which the code below then performs as usual.
        if (!ready()) break;
      }
      if (step == Step::None) break;            // decided
      // A step that talks to the keeper runs without the hub mutex.
      lock.unlock();
      if (step == Step::GiveBack) rw->give_back();
      else rw->rearm();
      // Anything may have changed while the mutex was free, so the loop evaluates all objects
      // afresh.
      lock.lock();
    }
  }
  return result;
}

void abandon_mutexes_of(DWORD thread_id) {
  if (auto host = named_object_host()) host->thread_ended(thread_id);
  // Collects owning pointers first, so that the registry's lock is released before the hub mutex
  // is taken and the two are never nested.
  std::vector<std::shared_ptr<Mutex>> live;
  {
    auto& r = mutexes();
    std::lock_guard g(r.m);
    std::erase_if(r.all, [](auto& w) { return w.expired(); });
    for (auto& w : r.all)
      if (auto m = w.lock()) live.push_back(std::move(m));
  }
  {
    std::lock_guard g(hub().mutex);
    for (auto& m : live) m->abandon_if_owned_by(thread_id);
  }
  // Lets waiters find the freed mutexes; the next one to take such a mutex gets the abandoned
  // result.
  hub_notify();
}

}  // namespace platform

using namespace platform;

namespace {

// The event, mutex or semaphore behind a handle, local or remote.
template <class Local>
struct Found {
  std::shared_ptr<Local> local;
  std::shared_ptr<RemoteObject> remote;
  explicit operator bool() const { return local || remote; }
};

template <class Local>
Found<Local> find_object(HANDLE h, RemoteObject::Kind kind) {
  Found<Local> f;
  auto o = lookup_handle(h);
  if ((f.local = std::dynamic_pointer_cast<Local>(o))) return f;
  // Remote objects of all kinds share one class, so the kind has to be compared; otherwise
  // SetEvent() could reach a remote mutex.
  if (auto r = std::dynamic_pointer_cast<RemoteObject>(o); r && r->kind() == kind) f.remote = std::move(r);
  return f;
}

BOOL event_op(HANDLE h, RemoteObject::EventOp op) {
  auto f = find_object<Event>(h, RemoteObject::Kind::Event);
  if (!f) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (f.remote) {
    DWORD error = f.remote->event_op(op);
    if (error != ERROR_SUCCESS) return SetLastError(error), FALSE;
    return TRUE;
  }
  switch (op) {
    case RemoteObject::EventOp::Set: f.local->set(); break;
    case RemoteObject::EventOp::Reset: f.local->reset(); break;
    case RemoteObject::EventOp::Pulse: f.local->pulse(); break;
  }
  return TRUE;
}

HANDLE make_event(BOOL manual_reset, BOOL initial_state, LPCWSTR name, bool open_only) {
  return create_named<Event>(
      name, open_only, [&] { return std::make_shared<Event>(manual_reset, initial_state); },
      [&](NamedObjectHost& host, std::u16string_view n) { return host.create_event(n, manual_reset, initial_state, open_only); });
}

HANDLE make_mutex(BOOL initial_owner, LPCWSTR name, bool open_only) {
  // Set only when make() runs, so it stays false for an existing mutex and for one the host made,
  // which gets initial_owner passed to it instead.
  bool created = false;
  HANDLE h = create_named<Mutex>(
      name, open_only,
      [&] {
        created = true;
        auto m = std::make_shared<Mutex>();
        auto& r = mutexes();
        std::lock_guard g(r.m);
        r.all.push_back(m);
        return m;
      },
      [&](NamedObjectHost& host, std::u16string_view n) { return host.create_mutex(n, initial_owner, open_only); });
  // For an existing mutex the initial owner is ignored: its creator already decided.
  if (h && initial_owner && created) {
    // Saved because the calls below may set the thread's last error, and the caller should see the
    // result of the creation.
    DWORD error = GetLastError();
    std::lock_guard g(hub().mutex);
    if (auto m = lookup_handle_as<Mutex>(h)) m->on_wait_satisfied(current_thread_id());
    SetLastError(error);
  }
  return h;
}

HANDLE make_semaphore(LONG initial_count, LONG maximum_count, LPCWSTR name, bool open_only) {
  return create_named<Semaphore>(
      name, open_only, [&] { return std::make_shared<Semaphore>(initial_count, maximum_count); },
      [&](NamedObjectHost& host, std::u16string_view n) {
        return host.create_semaphore(n, initial_count, maximum_count, open_only);
      });
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return make_event(manual_reset, initial_state, name, false);
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // The two FALSE values do not matter locally, since open_only never creates an event.
  HANDLE h = make_event(FALSE, FALSE, name, true);
  // Finding the object leaves ERROR_ALREADY_EXISTS behind, which is the normal case for an open.
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL SetEvent(HANDLE h) { return event_op(h, RemoteObject::EventOp::Set); }
BOOL ResetEvent(HANDLE h) { return event_op(h, RemoteObject::EventOp::Reset); }
BOOL PulseEvent(HANDLE h) { return event_op(h, RemoteObject::EventOp::Pulse); }

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  return make_mutex(initial_owner, name, false);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  HANDLE h = make_mutex(FALSE, name, true);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE h) {
  auto f = find_object<Mutex>(h, RemoteObject::Kind::Mutex);
  if (!f) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (f.remote) {
    DWORD error = f.remote->release_mutex(current_thread_id());
    if (error != ERROR_SUCCESS) return SetLastError(error), FALSE;
    return TRUE;
  }
  if (!f.local->release(current_thread_id())) return SetLastError(ERROR_NOT_OWNER), FALSE;
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  // Checked before the name is looked up, so bad counts fail even if the semaphore exists.
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return make_semaphore(initial_count, maximum_count, name, false);
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  HANDLE h = make_semaphore(0, 1, name, true);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL ReleaseSemaphore(HANDLE h, LONG release_count, LPLONG previous_count) {
  auto f = find_object<Semaphore>(h, RemoteObject::Kind::Semaphore);
  if (!f) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (f.remote) {
    DWORD error = f.remote->release_semaphore(release_count, previous_count);
    if (error != ERROR_SUCCESS) return SetLastError(error), FALSE;
    return TRUE;
  }
  if (!f.local->release(release_count, previous_count)) return SetLastError(ERROR_TOO_MANY_POSTS), FALSE;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Owns a share of each object for the whole wait, so closing a handle meanwhile does not destroy
  // what is waited for. One bad handle fails the call before anything is taken.
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto o = lookup_handle(handles[i]);
    if (!o || !o->waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return wait_for_objects(objects, wait_all, milliseconds);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD GetCurrentThreadId() { return current_thread_id(); }
DWORD GetCurrentProcessId() { return current_process_id(); }
// Runs on the platform clock, so under a fake clock it returns only once time is advanced far
// enough.
void Sleep(DWORD milliseconds) { sleep_ms(milliseconds); }
