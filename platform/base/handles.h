// Kernel objects and the process's handle table. Handles are never reused within a process.
#pragma once

#include <memory>

#include "platform/api/types.h"

namespace platform {

class KernelObject {
 public:
  virtual ~KernelObject() = default;

  // The wait machinery calls these with the hub mutex held.
  virtual bool waitable() const { return false; }
  virtual bool is_signaled(DWORD thread_id) const { return false; }
  // The wait was satisfied by this object: take ownership, reset, count down.
  virtual void on_wait_satisfied(DWORD thread_id) {}
  // True once when a satisfied wait acquired an abandoned mutex.
  virtual bool take_abandoned() { return false; }
  // The handle that named the object was closed (other threads may still hold the object, for
  // instance inside a read that the close is meant to end).
  virtual void handle_closed() {}
};

HANDLE insert_handle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> lookup_handle(HANDLE handle);
bool close_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_handle_as(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

}  // namespace platform
