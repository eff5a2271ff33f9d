// The windows and threads of other programs. This process keeps its own windows, queues and
// timers; everything it does not own goes through the RemoteWindows installed here (the
// device server's client), and its top-level windows are reported to it so that a
// device-wide table can mirror them. Without one, unknown handles are simply invalid.
//
// Messages that arrive from other programs are delivered with the ordinary calls
// (PostMessageW, PostThreadMessageW, SendMessageW) from the thread that receives them.
#pragma once

#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/user.h"
#include "platform/gdi/surface.h"

namespace platform {

struct TopLevelWindowInfo {
  HWND window;
  DWORD thread;
  std::u16string class_name;
  std::u16string title;
  HWND owner;
  bool visible;
  RECT rect;  // screen coordinates
  // False for a window that never becomes the foreground window by itself (WS_EX_NOACTIVATE:
  // a soft-key bar, a pop-up menu, a dropped-down list).
  bool activates = true;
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
  // HWND_BROADCAST beyond this process: to every other program's top-level windows; with
  // `wait`, returns once every one answered or `timeout_ms` passed.
  virtual void broadcast(UINT message, WPARAM wparam, LPARAM lparam, bool wait, DWORD timeout_ms) = 0;

  // A top-level window of another program; null arguments match any class or title.
  virtual HWND find_top_level(const char16_t* class_name, const char16_t* title) = 0;
  virtual bool exists(HWND window) = 0;
  // The title of another program's top-level window (its text is not read by a message).
  virtual std::optional<std::u16string> title(HWND window) = 0;
  // The thread (and in `process` the process) of another program's top-level window, or 0.
  virtual DWORD owner_thread(HWND window, DWORD* process) = 0;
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

// ---- for the route from other programs (the device server's client) ----

// Called once, with the windowing lock held (so it must not block), when this process makes
// its first message queue: from then on other programs may post to its threads.
void set_first_queue_hook(std::function<void()> hook);

// Runs once what another program posted or typed is sure to be queued, with the windowing lock
// held and before any thread of this process can take it: the answer to the sender goes out
// then, so a program that ends at once because of the message (a dialog answered, a key that
// closes it) cannot end before the answer. It hands the answer on and waits for nothing.
using BeforeQueued = std::function<void()>;

// Queues what another program posted to a window or thread of this process: ERROR_SUCCESS once
// `before` ran, or the platform's error (a full queue, a window or thread that is gone). With
// `held` the caller holds the windowing lock (the wait hub's mutex) already.
DWORD post_from_elsewhere(HWND window, UINT message, WPARAM wparam, LPARAM lparam, const BeforeQueued& before,
                          std::unique_lock<std::mutex>* held = nullptr);
DWORD post_thread_from_elsewhere(DWORD thread, UINT message, WPARAM wparam, LPARAM lparam,
                                 const BeforeQueued& before);
// Hands what another program sent to the window's thread, which runs it as it runs every sent
// message; `answer` is called once, without any lock of the platform held, with whether it was
// delivered and the procedure's result. With `held` (the caller holds the windowing lock) a
// message that cannot be handed over is not answered here: the answer is false.
bool send_from_elsewhere(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                         std::function<void(bool delivered, LRESULT result)> answer,
                         std::unique_lock<std::mutex>* held = nullptr);
// Waits until `done()` holds (it is checked with the wait hub's mutex held; whoever changes
// what it reads does so under that mutex and calls hub_notify) or `timeout_ms` passed, running
// the messages sent to the calling thread meanwhile. False on time-out.
bool wait_handling_sent(const std::function<bool()>& done, DWORD timeout_ms);
// The same, while watching `fd` (see hub_wait_fd): `readable` runs with the windowing lock held
// whenever it can be read, and answers false to stop watching it.
bool wait_handling_sent(const std::function<bool()>& done, DWORD timeout_ms, int fd,
                        const std::function<bool()>& readable);
// Waits until every thread of this process has taken its messages and painted its windows,
// and each thread that owns windows sleeps in its message loop; with `quiet_ms`, also until no
// timer of its threads falls due within that many milliseconds (a periodic timer counts by its
// next due time). False on time-out.
bool wait_until_drained(DWORD timeout_ms, DWORD quiet_ms = 0);
// The threads of this process that have a message queue.
std::vector<DWORD> queue_threads();
// This process's top-level windows, top first; one of them as it is now (nullopt once it is gone).
std::vector<TopLevelWindowInfo> own_top_levels();
std::optional<TopLevelWindowInfo> own_top_level(HWND window);
// The picture of one of this process's top-level windows as the screen shows it: its client
// area with its visible child windows over it, window-sized, in the screen's format (the
// non-client frame black). False for an unknown window.
bool picture_of(HWND window, Surface& into);

}  // namespace platform
