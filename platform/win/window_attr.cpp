// Window text, window longs (procedure, styles, ids, user data, extra bytes) and subclassing.
#include <algorithm>

#include "platform/win/window_data.h"
#include "platform/win/window_state.h"

using namespace platform;
using namespace platform::win;

namespace {

// Window extra bytes are addressed by byte offset in a layout of 32-bit slots (as programs
// lay them out); each slot holds a pointer-sized value here, so pointers survive.
bool extra_index_ok(const Window& w, int index) { return index >= 0 && index + 4 <= w.cls->info.cbWndExtra; }

}  // namespace

// The text itself is changed by the window procedure that answers WM_SETTEXT, so a subclassed
// window can alter or refuse it. TRUE needs both a completed send and a nonzero answer.
BOOL SetWindowTextW(HWND h, LPCWSTR text) {
  bool ok = true;
  LRESULT r = send(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), INFINITE, ok);
  return ok && r ? TRUE : FALSE;
}

namespace {

// Another program's window: its title as the device knows it.
std::optional<std::u16string> remote_title(HWND h) {
  // The pointer is copied under the lock and used after it, so the remote object stays alive while
  // title() runs without the lock held.
  std::shared_ptr<RemoteWindows> remote;
  {
    auto lock = lock_state();
    // A window of this process gives nothing here, which sends the callers on to ask it by
    // message.
    if (find_window(lock, h)) return std::nullopt;
    remote = state().remote;
  }
  return remote && h ? remote->title(h) : std::nullopt;
}

}  // namespace

int GetWindowTextW(HWND h, LPWSTR buffer, int units) {
  if (!buffer || units <= 0) return 0;
  // The buffer is a valid empty string from here on, even when the send below does not complete.
  buffer[0] = 0;
  if (auto title = remote_title(h)) {
    // One unit is kept for the terminator: with units = 5 and a title of 9, four are copied,
    // buffer[4] becomes 0 and 4 is returned.
    auto n = std::min<std::size_t>(title->size(), static_cast<std::size_t>(units - 1));
    std::copy_n(title->begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  bool ok = true;
  auto r = send(h, WM_GETTEXT, static_cast<WPARAM>(units), reinterpret_cast<LPARAM>(buffer), INFINITE, ok);
  return ok ? static_cast<int>(r) : 0;
}

int GetWindowTextLengthW(HWND h) {
  if (auto title = remote_title(h)) return static_cast<int>(title->size());
  bool ok = true;
  auto r = send(h, WM_GETTEXTLENGTH, 0, 0, INFINITE, ok);
  return ok ? static_cast<int>(r) : 0;
}

LONG_PTR GetWindowLongW(HWND h, int index) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // A child answers with its parent, a top-level window with its owner or null.
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_ID: return w->id;
    // Going through LONG keeps the sign of the 32-bit value, so a style with the top bit set reads
    // as negative in a wider LONG_PTR.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->ex_style));
    case GWL_USERDATA: return w->user_data;
  }
  // Indexes without a case above end here, negative ones included. With cbWndExtra = 8 the last
  // index accepted is 4. A slot that was never written reads as 0 and is no error.
  if (!extra_index_ok(*w, index)) return SetLastError(ERROR_INVALID_INDEX), 0;
  auto it = w->extra.find(index);
  return it == w->extra.end() ? 0 : it->second;
}

LONG_PTR SetWindowLongW(HWND h, int index, LONG_PTR value) {
  auto lock = lock_state();
  Window* w = window_or_error(lock, h);
  if (!w) return 0;
  if (h == state().desktop) return SetLastError(ERROR_ACCESS_DENIED), 0;
  SetLastError(ERROR_SUCCESS);  // a previous value of 0 is then told apart from a failure
  LONG_PTR old = 0;
  switch (index) {
    case GWL_WNDPROC:
      if (!value) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      return old;
    case GWL_HWNDPARENT: {
      // A child has a parent in place of an owner, and this call does not move it to another
      // parent.
      if (w->parent) return SetLastError(ERROR_INVALID_PARAMETER), 0;
      old = reinterpret_cast<LONG_PTR>(w->owner);
      HWND owner = reinterpret_cast<HWND>(value);
      Window* o = find_window(lock, owner);
      // The owner is always a top-level window, so a child passed in stands for the window it sits
      // in. An unknown or null handle leaves the window unowned, and so does one of its own
      // children, which would make it own itself.
      w->owner = o ? top_level_of(lock, o)->handle : nullptr;
      if (w->owner == h || w->owner == state().desktop) w->owner = nullptr;
      return old;
    }
    case GWL_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG>(w->style);
      // Just the bits are stored: nothing is sent, repainted or activated here, unlike in
      // ShowWindow or EnableWindow.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->ex_style);
      w->ex_style = static_cast<DWORD>(value);
      return old;
    case GWL_USERDATA:
      old = w->user_data;
      w->user_data = value;
      return old;
  }
  if (!extra_index_ok(*w, index)) return SetLastError(ERROR_INVALID_INDEX), 0;
  // The first access creates the slot with 0, which is then the previous value returned.
  old = w->extra[index];
  w->extra[index] = value;
  return old;
}

LRESULT CallWindowProcW(WNDPROC procedure, HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure ? procedure(h, message, wparam, lparam) : 0;
}

namespace platform {

bool set_window_data(HWND h, std::shared_ptr<void> data) {
  std::shared_ptr<void> old;  // released after the lock
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  if (!w) return false;
  // The previous data is moved out, so that replacing the pointer below does not run its
  // destructor under the lock.
  old = std::move(w->data);
  w->data = std::move(data);
  lock.unlock();
  return true;
}

bool set_layer_object(HWND h, void* object) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  if (!w) return false;
  w->layer_object = object;
  return true;
}

void* layer_object(HWND h) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  return w ? w->layer_object : nullptr;
}

std::shared_ptr<void> window_data(HWND h) {
  auto lock = lock_state();
  Window* w = find_window(lock, h);
  // The caller gets a share of its own, so the data outlives the window's entry for as long as the
  // caller holds it.
  return w ? w->data : nullptr;
}

}  // namespace platform
