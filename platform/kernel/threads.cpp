/*
 * Runs platform threads on detached host threads and tracks each one in a shared, waitable object.
 * CreateThread registers the object and starts a host thread that takes over the id, waits until
 * it is resumed, runs the start routine and then goes through finish_thread, which signals the
 * object last. Handles, the running thread and waiters share that object, so closing a handle does
 * not end the thread. Stopping is cooperative: TerminateThread sets a flag, runs the stop hooks
 * and waits, then turns to the stuck handler or restarts the program. The registry has its own
 * mutex, while suspend counts are guarded by the hub mutex.
 */
#include "platform/kernel/threads.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/api/sync.h"
#include "platform/api/threads.h"
#include "platform/base/clock.h"
#include "platform/base/ids.h"
#include "platform/base/sync.h"
#include "platform/device/journal.h"

namespace platform {

namespace {

// A thread started by CreateThread. Waiting on it waits for its end.
class ThreadObject final : public SignalOnce {
 public:
  explicit ThreadObject(DWORD id, bool suspended) : id_(id), suspend_count_(suspended ? 1 : 0) {}

  DWORD id() const { return id_; }
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // Holds STILL_ACTIVE until the thread ends or TerminateThread stores a code.
  std::atomic<DWORD> exit_code{STILL_ACTIVE};
  // Once set, the thread's own return value no longer replaces `exit_code`.
  std::atomic<bool> stop{false};

  // Blocks the new thread while it is suspended.
  void wait_until_resumed() {
    std::unique_lock lock(hub().mutex);
    hub_wait(lock, INFINITE, [&] { return suspend_count_ == 0; });
  }
  // Returns the previous suspend count.
  DWORD resume() {
    DWORD previous;
    {
      std::lock_guard g(hub().mutex);
      previous = suspend_count_;
      // The count stops at zero: a thread created suspended gives 1 on the first call and 0 on
      // later ones.
      if (suspend_count_ > 0) --suspend_count_;
    }
    // Wakes wait_until_resumed, which checks the count again under the hub mutex.
    hub_notify();
    return previous;
  }

 private:
  DWORD id_;
  DWORD suspend_count_;  // guarded by the hub mutex
};

// `m` guards all the other members. The map holds weak pointers, so an entry does not keep a
// thread's object alive.
struct ThreadRegistry {
  std::mutex m;
  std::unordered_map<DWORD, std::weak_ptr<ThreadObject>> running;
  std::vector<ThreadHook> exit_hooks;
  std::vector<ThreadHook> stop_hooks;
  ThreadHook stuck_handler;
};
ThreadRegistry& registry() {
  static ThreadRegistry* r = new ThreadRegistry;  // threads may still end during exit
  return *r;
}

// Set by CreateThread on the new thread itself and null on threads started elsewhere, which is how
// the functions below tell the two apart.
thread_local std::shared_ptr<ThreadObject> this_thread_object;
thread_local int foreign_thread_priority = THREAD_PRIORITY_NORMAL;  // threads not started here

HANDLE const current_thread_pseudo_handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Returns a copy so that hooks run without the registry lock. A hook may then call
// is_platform_thread or add another hook; under the lock either call would deadlock, as std::mutex
// is not recursive.
std::vector<ThreadHook> copy_hooks(std::vector<ThreadHook> ThreadRegistry::*which) {
  auto& r = registry();
  std::lock_guard g(r.m);
  return r.*which;
}

// The order matters. Exit hooks run while the thread still counts as running, then its mutexes are
// abandoned, its registry entry goes and its exit code is settled. The signal comes last, so
// whoever wakes from a wait on the thread finds all of that done.
void finish_thread(const std::shared_ptr<ThreadObject>& self, DWORD code) {
  for (auto& hook : copy_hooks(&ThreadRegistry::exit_hooks)) hook(self->id());
  abandon_mutexes_of(self->id());
  {
    auto& r = registry();
    std::lock_guard g(r.m);
    r.running.erase(self->id());
  }
  // A thread stopped on request keeps the exit code its stopper gave.
  if (!self->stop.load()) self->exit_code.store(code);
  self->signal();
}

// The argument vector this program was started with, for a restart.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // Each argument ends with a zero byte, so `app\0-x\0` gives `app` and `-x`. Empty arguments are
  // kept.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

// A thread that will not stop cannot be killed safely: the program starts afresh instead.
void restart_program(DWORD thread_id) {
  journal("program.restart", {{"reason", "thread did not stop"}, {"thread", thread_id}});
  auto args = own_arguments();
  // The pointers refer to the strings in `args`, which must stay unchanged until execv. The
  // closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!args.empty()) execv("/proc/self/exe", argv.data());
  // Reached when there are no arguments or execv failed, since a successful execv does not return.
  // _exit skips static destructors and exit handlers, which could otherwise wait for the stuck
  // thread.
  _exit(1);
}

HANDLE const current_process_pseudo_handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// A thread that the platform did not start (the program's main thread, a std::thread) gets its
// object when a handle of it is first asked for; the object is signalled as the thread ends.
struct ForeignThreadEnd {
  std::shared_ptr<ThreadObject> self;
  ~ForeignThreadEnd() {
    // Empty on a thread for which current_thread_object made no object.
    if (!self) return;
    // The rest of such a thread's end (its queue, its mutexes) is handled as for any foreign
    // thread; only waiters on its handle are told here.
    if (!self->stop.load()) self->exit_code.store(0);
    self->signal();
  }
};
thread_local ForeignThreadEnd foreign_thread_end;

// Creates the object of a foreign thread on first use. Storing it in the thread_local also
// arranges for the destructor above to signal it when the thread ends.
std::shared_ptr<ThreadObject> current_thread_object() {
  if (this_thread_object) return this_thread_object;
  if (!foreign_thread_end.self) {
    foreign_thread_end.self = std::make_shared<ThreadObject>(current_thread_id(), false);
  }
  return foreign_thread_end.self;
}

// Creates nothing, unlike current_thread_object: the pseudo handle on a foreign thread gives null
// until DuplicateHandle has made its object.
std::shared_ptr<ThreadObject> thread_from_handle(HANDLE h) {
  if (h == current_thread_pseudo_handle) return this_thread_object ? this_thread_object : foreign_thread_end.self;
  return lookup_handle_as<ThreadObject>(h);
}

}  // namespace

void add_thread_exit_hook(ThreadHook hook) {
  auto& r = registry();
  std::lock_guard g(r.m);
  r.exit_hooks.push_back(std::move(hook));
}

void add_thread_stop_hook(ThreadHook hook) {
  auto& r = registry();
  std::lock_guard g(r.m);
  r.stop_hooks.push_back(std::move(hook));
}

bool is_platform_thread(DWORD thread_id) {
  auto& r = registry();
  std::lock_guard g(r.m);
  auto it = r.running.find(thread_id);
  return it != r.running.end() && !it->second.expired();
}

// False on a thread that CreateThread did not start, as such a thread has no `this_thread_object`.
bool stop_requested() { return this_thread_object && this_thread_object->stop.load(); }

void set_stuck_thread_handler(ThreadHook handler) {
  auto& r = registry();
  std::lock_guard g(r.m);
  r.stuck_handler = std::move(handler);
}

}  // namespace platform

using namespace platform;

// The security attributes and the stack size are ignored, and CREATE_SUSPENDED is the one flag
// that is looked at.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD thread_id) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto self = std::make_shared<ThreadObject>(allocate_id(IdKind::Thread), (flags & CREATE_SUSPENDED) != 0);
  {
    auto& r = registry();
    std::lock_guard g(r.m);
    // Registered before the host thread starts. A very short thread could otherwise finish and
    // erase its entry before it was added, and would then be listed after its end.
    r.running[self->id()] = self;
  }
  try {
    std::thread([self, start, parameter] {
      // The id and the thread-local object are in place before the start routine runs, so
      // GetCurrentThreadId and stop_requested work from its first line.
      adopt_thread_id(self->id());
      this_thread_object = self;
      self->wait_until_resumed();
      DWORD code = start(parameter);
      finish_thread(self, code);
      this_thread_object.reset();
    }).detach();
  } catch (const std::system_error&) {
    auto& r = registry();
    std::lock_guard g(r.m);
    // No host thread could be started, so the entry made above is taken back.
    r.running.erase(self->id());
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (thread_id) *thread_id = self->id();
  SetLastError(ERROR_SUCCESS);
  return insert_handle(self);
}

HANDLE GetCurrentThread() { return current_thread_pseudo_handle; }

HANDLE GetCurrentProcess() { return current_process_pseudo_handle; }

// Duplicates thread handles within this process. The requested access and the inherit flag are
// ignored.
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target, DWORD, BOOL,
                     DWORD options) {
  if (!target) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // This process may be named by the pseudo handle or by its process id used as a handle value.
  const auto this_process = [](HANDLE p) {
    return p == current_process_pseudo_handle ||
           reinterpret_cast<std::uintptr_t>(p) == static_cast<std::uintptr_t>(GetCurrentProcessId());
  };
  if (!this_process(source_process) || !this_process(target_process)) return SetLastError(ERROR_NOT_SUPPORTED), FALSE;
  std::shared_ptr<ThreadObject> thread =
      source == current_thread_pseudo_handle ? current_thread_object() : lookup_handle_as<ThreadObject>(source);
  if (!thread) {
    // Separates a valid handle of another kind of object from one that refers to nothing, so the
    // caller gets the fitting error.
    const bool known = source != current_thread_pseudo_handle && lookup_handle(source) != nullptr;
    return SetLastError(known ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE), FALSE;
  }
  *target = insert_handle(thread);
  // Closed only after the new handle exists, so the object keeps an owner throughout. The pseudo
  // handle has no table entry to close.
  if ((options & DUPLICATE_CLOSE_SOURCE) && source != current_thread_pseudo_handle) close_handle(source);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD ResumeThread(HANDLE h) {
  auto t = thread_from_handle(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return t->resume();
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exit_code) {
  auto t = thread_from_handle(h);
  if (!t || !exit_code) {
    SetLastError(t ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = t->exit_code.load();
  return TRUE;
}

// True means the thread's end was seen, either before the request or within the grace time.
BOOL TerminateThread(HANDLE h, DWORD exit_code) {
  auto t = thread_from_handle(h);
  if (!t) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  // A thread cannot wait for its own end.
  if (t->id() == current_thread_id()) return SetLastError(ERROR_ACCESS_DENIED), FALSE;
  std::shared_ptr<KernelObject> as_object = t;
  if (wait_for_objects({&as_object, 1}, false, 0) == WAIT_OBJECT_0) return TRUE;  // already ended

  // The code must be stored before the flag. The ending thread leaves the code alone once it sees
  // the flag, so with the order reversed a waiter could still read STILL_ACTIVE.
  t->exit_code.store(exit_code);
  t->stop.store(true);
  for (auto& hook : copy_hooks(&ThreadRegistry::stop_hooks)) hook(t->id());
  hub_notify();
  if (wait_for_objects({&as_object, 1}, false, kThreadStopGraceMs) == WAIT_OBJECT_0) return TRUE;

  // Copied under the lock and called outside it, so the handler may itself use the registry.
  ThreadHook handler;
  {
    auto& r = registry();
    std::lock_guard g(r.m);
    handler = r.stuck_handler;
  }
  if (handler) {
    handler(t->id());
  } else {
    restart_program(t->id());
  }
  // Reached only when a handler was set and has returned, because restart_program does not return.
  SetLastError(ERROR_TIMEOUT);
  return FALSE;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE)
    return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // The priority is kept as the thread's state; host scheduling stays as it is.
  if (h == current_thread_pseudo_handle && !this_thread_object) {
    // Kept per thread, so no thread object has to be made just to hold a priority.
    foreign_thread_priority = priority;
    return TRUE;
  }
  auto t = thread_from_handle(h);
  if (!t) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  t->priority.store(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE h) {
  if (h == current_thread_pseudo_handle && !this_thread_object) return foreign_thread_priority;
  auto t = thread_from_handle(h);
  if (!t) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return t->priority.load();
}
