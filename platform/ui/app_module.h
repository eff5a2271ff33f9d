// The class library's application module: the program's instance, the module its resources come
// from (a language module can take its place), and the message loop of each thread that runs
// one.
#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include "platform/api/types.h"
#include "platform/api/user.h"

class CMessageLoop {
 public:
  virtual ~CMessageLoop() = default;
  // GetMessage, TranslateMessage and DispatchMessage until WM_QUIT; its exit code.
  virtual int Run();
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
