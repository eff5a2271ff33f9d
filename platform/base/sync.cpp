#include "platform/base/sync.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/base/clock.h"
#include "platform/base/ids.h"
#include "platform/base/text.h"

namespace platform {

void SignalOnce::signal() {
  {
    std::lock_guard g(hub().mutex);
    signaled_ = true;
  }
  hub_notify();
}

void Event::set() {
  {
    std::lock_guard g(hub().mutex);
    signaled_ = true;
  }
  hub_notify();
}

void Event::reset() {
  std::lock_guard g(hub().mutex);
  signaled_ = false;
}

void Mutex::on_wait_satisfied(DWORD thread_id) {
  owner_ = thread_id;
  ++count_;
}

bool Mutex::take_abandoned() {
  bool was = abandoned_;
  abandoned_ = false;
  return was;
}

bool Mutex::release(DWORD thread_id) {
  {
    std::lock_guard g(hub().mutex);
    if (count_ == 0 || owner_ != thread_id) return false;
    if (--count_ == 0) owner_ = 0;
  }
  hub_notify();
  return true;
}

void Mutex::abandon_if_owned_by(DWORD thread_id) {
  if (count_ != 0 && owner_ == thread_id) {
    count_ = 0;
    owner_ = 0;
    abandoned_ = true;
  }
}

bool Semaphore::release(LONG n, LONG* previous) {
  {
    std::lock_guard g(hub().mutex);
    if (n <= 0 || count_ > max_ - n) return false;
    if (previous) *previous = count_;
    count_ += n;
  }
  hub_notify();
  return true;
}

namespace {

// Mutexes of this process, so that a thread's end can abandon the ones it holds.
struct MutexRegistry {
  std::mutex m;
  std::vector<std::weak_ptr<Mutex>> all;
};
MutexRegistry& mutexes() {
  static MutexRegistry* r = new MutexRegistry;
  return *r;
}

// Named objects of this process, by folded name.
struct NameTable {
  std::mutex m;
  std::unordered_map<std::u16string, std::weak_ptr<KernelObject>> objects;
};
NameTable& names() {
  static NameTable* t = new NameTable;
  return *t;
}

// Finds or creates a named object of type T; reports ERROR_ALREADY_EXISTS for an existing one
// and ERROR_INVALID_HANDLE when the name belongs to an object of another type.
template <class T, class Make>
HANDLE create_named(LPCWSTR name, Make make) {
  if (!name || !*name) {
    SetLastError(ERROR_SUCCESS);
    return insert_handle(make());
  }
  auto key = fold_case(u16_view(name));
  auto& t = names();
  std::lock_guard g(t.m);
  if (auto existing = t.objects[key].lock()) {
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return insert_handle(existing);
  }
  auto object = make();
  t.objects[key] = object;
  SetLastError(ERROR_SUCCESS);
  return insert_handle(object);
}

}  // namespace

DWORD wait_for_objects(std::span<const std::shared_ptr<KernelObject>> objects, bool wait_all,
                       DWORD timeout_ms, const std::function<bool()>& extra_ready) {
  const DWORD tid = current_thread_id();
  DWORD result = WAIT_TIMEOUT;
  std::unique_lock lock(hub().mutex);
  auto ready = [&] {
    if (wait_all && !objects.empty()) {
      for (auto& o : objects)
        if (!o->is_signaled(tid)) goto check_extra;
      result = WAIT_OBJECT_0;
      for (auto& o : objects) {
        o->on_wait_satisfied(tid);
        if (o->take_abandoned()) result = WAIT_ABANDONED_0;
      }
      return true;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->is_signaled(tid)) {
        objects[i]->on_wait_satisfied(tid);
        result = (objects[i]->take_abandoned() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
        return true;
      }
    }
  check_extra:
    if (extra_ready && extra_ready()) {
      result = WAIT_OBJECT_0 + static_cast<DWORD>(objects.size());
      return true;
    }
    return false;
  };
  hub_wait(lock, timeout_ms, ready);
  return result;
}

void abandon_mutexes_of(DWORD thread_id) {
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
  hub_notify();
}

}  // namespace platform

using namespace platform;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCWSTR name) {
  return create_named<Event>(name, [&] { return std::make_shared<Event>(manual_reset, initial_state); });
}

BOOL SetEvent(HANDLE h) {
  auto e = lookup_handle_as<Event>(h);
  if (!e) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  e->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto e = lookup_handle_as<Event>(h);
  if (!e) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  e->reset();
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  bool created = false;
  HANDLE h = create_named<Mutex>(name, [&] {
    created = true;
    auto m = std::make_shared<Mutex>();
    auto& r = mutexes();
    std::lock_guard g(r.m);
    r.all.push_back(m);
    return m;
  });
  // For an existing mutex the initial owner is ignored: its creator already decided.
  if (h && initial_owner && created) {
    std::lock_guard g(hub().mutex);
    lookup_handle_as<Mutex>(h)->on_wait_satisfied(current_thread_id());
  }
  return h;
}

BOOL ReleaseMutex(HANDLE h) {
  auto m = lookup_handle_as<Mutex>(h);
  if (!m) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (!m->release(current_thread_id())) return SetLastError(ERROR_NOT_OWNER), FALSE;
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCWSTR name) {
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create_named<Semaphore>(name, [&] { return std::make_shared<Semaphore>(initial_count, maximum_count); });
}

BOOL ReleaseSemaphore(HANDLE h, LONG release_count, LPLONG previous_count) {
  auto s = lookup_handle_as<Semaphore>(h);
  if (!s) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  if (!s->release(release_count, previous_count)) return SetLastError(ERROR_TOO_MANY_POSTS), FALSE;
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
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
void Sleep(DWORD milliseconds) { sleep_ms(milliseconds); }
