// The class library's application module: the program's instance, the module its resources come
// from (a language module can take its place), and the message loop of each thread that runs
// one.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/api/types.h"
#include "platform/api/user.h"

// A window that looks at the thread's messages before they are translated and dispatched.
class CMessageFilter {
 public:
  // TRUE: the message was dealt with and goes no further.
  virtual BOOL PreTranslateMessage(MSG* msg) = 0;

 protected:
  ~CMessageFilter() = default;
};

// Work done whenever the thread's queue has become empty.
class CIdleHandler {
 public:
  virtual BOOL OnIdle() = 0;

 protected:
  ~CIdleHandler() = default;
};

// A thread's message loop: each message is offered to the filters (the newest first; one that
// answers TRUE ends its handling), otherwise translated and dispatched; once the queue has
// become empty the idle handlers run, once, until a message other than a paint or a pen move
// arrives. Filters and idle handlers belong to the loop's thread.
class CMessageLoop {
 public:
  virtual ~CMessageLoop() = default;

  BOOL AddMessageFilter(CMessageFilter* filter);
  BOOL RemoveMessageFilter(CMessageFilter* filter);
  BOOL AddIdleHandler(CIdleHandler* handler);
  BOOL RemoveIdleHandler(CIdleHandler* handler);

  // Until WM_QUIT; its exit code.
  virtual int Run();

  // TRUE when a filter dealt with the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Runs every idle handler; whether one asked for more idle time.
  virtual BOOL OnIdle(int idle_count);
  // Messages after which the idle handlers run again.
  static BOOL IsIdleMessage(const MSG* msg);

 protected:
  MSG m_msg{};

 private:
  std::vector<CMessageFilter*> filters_;
  std::vector<CIdleHandler*> idle_;
};

class CAppModule {
 public:
  HRESULT Init(void* objects, HINSTANCE instance, const void* library_id = nullptr);
  void Term();

  HINSTANCE GetModuleInstance() const { return instance_; }
  HINSTANCE GetResourceInstance() const { return resource_.load(); }
  // Makes `instance` the resource module; the previous one is returned.
  HINSTANCE SetResourceInstance(HINSTANCE instance) { return resource_.exchange(instance); }

  // One loop per thread: a second for the same thread is refused.
  BOOL AddMessageLoop(CMessageLoop* loop);
  BOOL RemoveMessageLoop();
  // The calling thread's loop, or null.
  CMessageLoop* GetMessageLoop(DWORD thread_id = 0) const;

 private:
  HINSTANCE instance_ = nullptr;
  std::atomic<HINSTANCE> resource_{nullptr};
  mutable std::mutex mutex_;
  std::map<DWORD, CMessageLoop*> loops_;
};
