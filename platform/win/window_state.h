// The windowing state of this process: classes, windows, thread queues, timers, focus.
//
// All of it is guarded by the wait hub's mutex, the mutex every platform wait sleeps on, so a
// thread waiting for messages checks its queue under the same lock that posters take. A change
// to a thread's queue (a post, a sent message, a timer, a window to paint, the request to quit)
// wakes that thread alone (hub_wake_thread); the answer to a sent message wakes its sender; a
// thread going idle wakes the waits for the whole process to drain only while there are such
// waits. Window procedures, timer procedures and hooks are never called with that lock held.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/api/user.h"
#include "platform/base/clock.h"
#include "platform/gdi/surface.h"
#include "platform/win/remote.h"

namespace platform::win {

using Lock = std::unique_lock<std::mutex>;
inline Lock lock_state() { return Lock(hub().mutex); }

// A posted-message queue holds at most this many messages; further posts are refused.
constexpr std::size_t kQueueLimit = 10000;
// Timers per thread.
constexpr std::size_t kTimerLimit = 1024;
// The smallest timer period.
constexpr UINT kMinimumTimerMs = 10;

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  WNDCLASSW info{};  // lpszClassName points at `name`; lpszMenuName at `menu` unless an id
  std::u16string menu;
  int windows = 0;
};

struct Window {
  HWND handle = nullptr;
  DWORD thread = 0;  // the thread that owns it (0: the desktop)
  std::shared_ptr<WindowClass> cls;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;  // child windows only
  HWND owner = nullptr;   // top-level windows only
  LONG_PTR id = 0;
  HINSTANCE instance = nullptr;
  RECT rect{};  // in the parent's client coordinates; screen coordinates for top-level windows
  std::u16string text;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  std::map<int, LONG_PTR> extra;  // window extra bytes, one pointer-sized value per offset
  std::vector<HWND> children;     // z-order, top first
  bool has_update = false;
  RECT update{};  // client coordinates; the bounding rectangle of what needs painting
  bool erase = false;
  std::shared_ptr<Surface> surface;
  HIMC imc = nullptr;
  bool destroying = false;
  std::shared_ptr<void> data;  // what a platform class keeps with the window (window_data.h)
  void* layer_object = nullptr;  // the class-library layer's object of the window (window_data.h)
};

struct QueuedMessage {
  MSG msg;
  DWORD kind;  // the QS_ bit it arrived as
  // Typed input: its window is the thread's focus window when the thread takes it (typed ahead
  // of a dialog that a key before it opens, it reaches that dialog, not the one under it).
  bool to_focus = false;
};

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LRESULT result = 0;
  bool done = false;
  bool delivered = false;  // false: the window or its thread went away first
  bool activation = false;  // an activation notice: the receiver places its focus afterwards
  DWORD sender = 0;  // the thread of this process waiting for the answer, 0 for none
  // Set for a message from another program: called once, without the lock, when it ran (or
  // could not be delivered).
  std::function<void(bool delivered, LRESULT result)> on_done;
};

struct Timer {
  HWND window;  // null for a thread timer
  UINT_PTR id;
  UINT period;
  TIMERPROC proc;
  std::int64_t due;
};

struct ThreadQueue {
  DWORD thread = 0;
  std::deque<QueuedMessage> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quit_code = 0;
  DWORD new_bits = 0;  // QS_ bits of what arrived since the thread last looked
  std::vector<Timer> timers;
  std::vector<HWND> paint;  // windows of this thread with an update region, in order
  HWND active = nullptr;
  HWND focus = nullptr;
  std::array<BYTE, 256> keys{};  // key state as of the last key message this thread took
  HIMC default_imc = nullptr;
  bool waiting = false;  // asleep in its message loop (GetMessage, MsgWaitForMultipleObjects)
};

struct InputContext {
  DWORD conversion = IME_CMODE_ALPHANUMERIC;
  DWORD sentence = IME_SMODE_NONE;
  bool open = false;
};

struct State {
  std::unordered_map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by folded name
  ATOM next_atom = 0xC000;
  std::unordered_map<std::uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<HWND> top_levels;  // z-order, top first
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  HWND foreground = nullptr;
  HWND capture = nullptr;
  HWND desktop = nullptr;
  HCURSOR cursor = nullptr;
  std::array<BYTE, 256> async_keys{};
  POINT pen{};
  std::unordered_map<std::uintptr_t, InputContext> contexts;
  std::uintptr_t next_context = 1;
  UINT_PTR next_thread_timer = 0x7FFF;
  std::shared_ptr<RemoteWindows> remote;
  int drain_waits = 0;  // threads in wait_until_drained right now
};

// The one state of the process. Call with the lock held.
State& state();

inline std::uintptr_t key_of(HWND h) { return reinterpret_cast<std::uintptr_t>(h); }
// A handle with its low bits used as flags ("handle | 1") names the same window.
inline HWND strip_flags(HWND h) { return reinterpret_cast<HWND>(key_of(h) & ~std::uintptr_t{3}); }

// ---- classes (classes.cpp) ----
// Registers the platform's own classes (the controls part) once per process; call without the lock.
void ensure_system_classes();
std::shared_ptr<WindowClass> find_class(Lock&, LPCWSTR name_or_atom);

// ---- window table (window_table.cpp) ----
Window* find_window(Lock&, HWND h);
// The window when it belongs to this process, else null with ERROR_INVALID_WINDOW_HANDLE set.
Window* window_or_error(Lock&, HWND h);
bool is_descendant(Lock&, const Window& ancestor, HWND h);
Window* top_level_of(Lock&, Window* w);
std::vector<HWND>& siblings_of(Lock&, const Window& w);
// Left-top of the client area in screen coordinates, and the client size.
POINT client_origin(Lock&, const Window& w);
SIZE client_size(const Window& w);
// The non-client frame on each side of the window (window coordinates): WS_BORDER's one-pixel
// line, WS_CAPTION's line and caption bar below its top line, WS_EX_CLIENTEDGE's two pixels.
RECT frame_insets(const Window& w);
RECT frame_insets(DWORD style, DWORD ex_style);
// The window and all its ancestors are visible.
bool effectively_visible(Lock&, const Window& w);
// Whether the platform may activate the top-level window by itself (a tap on it, the window
// before it closing): not one made WS_EX_NOACTIVATE (a soft-key bar, a pop-up menu, a list).
inline bool takes_activation(const Window& w) { return !(w.ex_style & WS_EX_NOACTIVATE); }
// The windows of a tree, parent before children.
std::vector<HWND> subtree(Lock&, const Window& w);
HWND desktop_window(Lock&);
RECT window_screen_rect(Lock&, const Window& w);
// The deepest visible, enabled window under a screen point, or null over no window.
HWND window_at_point(Lock&, POINT screen);
// Takes windows out of the table without messages (after WM_NCDESTROY, or when their thread ended).
void remove_windows(Lock&, const std::vector<HWND>& handles);
TopLevelWindowInfo describe_top_level(Lock&, const Window& w);
// Tells the remote table about a top-level window's change (call without the lock).
void report_top_level(HWND h);

// ---- queues (queue.cpp) ----
ThreadQueue* find_queue(Lock&, DWORD thread);
// The calling thread's queue, made on first use.
ThreadQueue& own_queue(Lock&);
// The queue a message posted to the thread goes to: its own, or a new one for a thread the
// platform started that has not looked at its queue yet; null for any other thread.
ThreadQueue* queue_for_post(Lock&, DWORD thread);
// Queues a posted message; false with the platform error set when the queue is full. `before`
// runs once the message is sure to be queued, before any thread can take it.
bool post_to(Lock&, ThreadQueue& q, const MSG& msg, DWORD kind, bool front = false,
             const std::function<void()>& before = {});
// Calls the window's procedure on this thread (no lock held).
LRESULT deliver(HWND h, UINT message, WPARAM wparam, LPARAM lparam);
// Sends to a window of any thread of this process; `ok` false when it could not be delivered.
LRESULT send(HWND h, UINT message, WPARAM wparam, LPARAM lparam, DWORD timeout_ms, bool& ok);
// Sends without waiting for the answer when the window belongs to another thread (the way
// activation changes reach other threads, so a thread that does not pump cannot hold up
// another); delivered at once on the calling thread's own windows.
void notify(HWND h, UINT message, WPARAM wparam, LPARAM lparam, bool activation = false);
// Runs the messages other threads sent to this thread (lock held; released while running).
bool run_sent_messages(Lock&, ThreadQueue& q);
// A thread of this process ended: its windows and queue go, waiting senders are released.
void end_thread(DWORD thread);
DWORD message_time();

// ---- timers (timers.cpp) ----
const Timer* due_timer(Lock&, const ThreadQueue& q, HWND filter, bool thread_only);
std::optional<std::int64_t> next_timer_due(Lock&, const ThreadQueue& q);
void kill_timers_of(Lock&, HWND h);
bool is_registered_timer_proc(Lock&, const ThreadQueue& q, HWND h, UINT_PTR id, TIMERPROC proc);

// ---- painting (paint.cpp) ----
void invalidate(Lock&, Window& w, const RECT* client_rect, bool erase);
void validate(Lock&, Window& w, const RECT* client_rect);
// A window of this queue's thread that needs painting, for WM_PAINT.
HWND window_to_paint(Lock&, ThreadQueue& q, HWND filter);
void forget_paint(Lock&, Window& w);
void resize_surface(Lock&, Window& w);
// Sends WM_PAINT now when the window needs painting (UpdateWindow).
void paint_now(HWND h);
// The drawing part's way of filling a rectangle with a class brush, if installed.
std::function<bool(HDC, const RECT&, HBRUSH)> background_eraser();

// ---- focus and activation (focus.cpp) ----
// Makes a top-level window the active and foreground one, sending WM_ACTIVATE both ways.
void activate(HWND h);
// The active window went away or was hidden: another window of the process takes over.
void activate_next_after(HWND leaving);
// On the thread of a window that was just activated: the focus goes into it unless its
// procedure already placed it there.
void place_focus_after_activation(HWND h);
void clear_focus_references(Lock&, HWND h);
void bring_to_top(Lock&, Window& w);

// ---- input method (ime.cpp) ----
HIMC default_context(Lock&, ThreadQueue& q);

// ---- key state (input.cpp) ----
void note_key_message(ThreadQueue& q, const MSG& msg);

}  // namespace platform::win
