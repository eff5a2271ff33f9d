// The windows and threads of other programs. This process keeps its own windows, queues and
// timers; everything it does not own goes through the RemoteWindows installed here (the
// device server's client), and its top-level windows are reported to it so that a
// device-wide table can mirror them. Without one, unknown handles are simply invalid.
//
// Messages that arrive from other programs are delivered with the ordinary calls
// (PostMessageW, PostThreadMessageW, SendMessageW) from the thread that receives them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/api/user.h"

namespace platform {

struct TopLevelWindowInfo {
  HWND window;
  DWORD thread;
  std::u16string class_name;
  std::u16string title;
  HWND owner;
  bool visible;
  RECT rect;  // screen coordinates
};

class RemoteWindows {
 public:
  virtual ~RemoteWindows() = default;

  // Each returns nullopt when no program on the device owns the window or thread; otherwise
  // the platform error (ERROR_SUCCESS when delivered).
  virtual std::optional<DWORD> post(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual std::optional<DWORD> post_thread(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // Waits at most `timeout_ms` (INFINITE for a plain send) for the other program's answer.
  virtual std::optional<DWORD> send(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms,
                                    LRESULT& result) = 0;
  // HWND_BROADCAST beyond this process: to every other program's top-level windows.
  virtual void broadcast(UINT message, WPARAM wparam, LPARAM lparam, bool wait) = 0;

  // A top-level window of another program; null arguments match any class or title.
  virtual HWND find_top_level(const char16_t* class_name, const char16_t* title) = 0;
  virtual bool exists(HWND window) = 0;
  // The title of another program's top-level window (its text is not read by a message).
  virtual std::optional<std::u16string> title(HWND window) = 0;
  virtual bool set_foreground(HWND window) = 0;
  // The device's foreground window when it belongs to another program, else null.
  virtual HWND foreground() = 0;

  // This process's top-level windows, as they change.
  virtual void top_level_changed(const TopLevelWindowInfo& info) = 0;
  virtual void top_level_gone(HWND window) = 0;
  virtual void foreground_changed(HWND window) = 0;
};

// Installs (or with null removes) the route to other programs.
void set_remote_windows(std::shared_ptr<RemoteWindows> remote);

// Another program's window became the device's foreground window: this program's active
// window is told it lost activation.
void foreground_moved_elsewhere();

}  // namespace platform
