/*
 * Ties C++ objects to window handles, so that messages reaching a window procedure end up in the
 * object's ProcessWindowMessage. An object waits in a per-thread list while its window is made;
 * the start procedure takes it from there on the first message, links it to the handle and
 * replaces itself with the object's own procedure. From then on messages pass through Dispatch,
 * which falls back to the previous procedure and breaks the link on WM_NCDESTROY. Subclassing
 * makes the same link to a window that already exists.
 */
#include "platform/ui/window.h"

#include <mutex>
#include <vector>

#include "platform/api/wide_format.h"
#include "platform/win/dialog_state.h"
#include "platform/win/window_data.h"

namespace platform::ui {

namespace {

// A local static is built at the first call, so registration also works from another file's static
// initialiser.
std::mutex& class_mutex() {
  static std::mutex m;
  return m;
}

// Objects whose windows are being made on this thread, the newest last.
thread_local std::vector<CWindowImplRoot*> creating;

}  // namespace

// Registers a window class once per slot. The first check avoids the lock; the second catches a
// thread that registered while this one waited. Failure returns an empty result and leaves the
// slot at 0, so a later call tries again.
RegisteredClass register_class(std::atomic<ATOM>& slot, WNDPROC& super_proc, const CWndClassInfo& info,
                               WNDPROC start) {
  if (ATOM a = slot.load()) return {a, super_proc};
  std::lock_guard g(class_mutex());
  if (ATOM a = slot.load()) return {a, super_proc};
  // Guarded by the mutex; it gives each registration its own name, such as ClassLib:1 and then
  // ClassLib:2.
  static int counter = 0;
  WNDCLASSW wc{};
  WNDPROC base_proc = ::DefWindowProcW;
  if (info.superclass) {
    if (!GetClassInfoW(nullptr, info.superclass, &wc)) return {};
    base_proc = wc.lpfnWndProc;
    // The copy is registered under this module, not as a global class like its original may be.
    wc.style &= ~CS_GLOBALCLASS;
  } else {
    wc.style = info.style;
    wc.hbrBackground = info.background;
    wc.hCursor = info.cursor ? LoadCursorW(nullptr, info.cursor) : nullptr;
    wc.hIcon = info.icon;
  }
  const std::u16string name = format_wide_text(u"ClassLib:%d", ++counter);
  wc.lpfnWndProc = start;
  wc.lpszClassName = name.c_str();
  wc.lpszMenuName = nullptr;
  wc.hInstance = GetModuleHandleW(nullptr);
  const ATOM atom = RegisterClassW(&wc);
  if (!atom) return {};
  // Must be written before the slot: a thread that sees the atom without taking the lock reads
  // super_proc at once.
  super_proc = base_proc;
  slot.store(atom);
  return {atom, base_proc};
}

void push_creation_object(CWindowImplRoot* object) { creating.push_back(object); }

// Looks only at the newest entry, since nested creations finish before outer ones. When the kind
// differs the entry stays, waiting for its own window.
CWindowImplRoot* take_creation_object(bool dialog) {
  if (creating.empty()) return nullptr;
  CWindowImplRoot* o = creating.back();
  // A control of the layer inside a dialog template gets its first message before the dialog
  // procedure does: it must not take the dialog's object.
  if ((dynamic_cast<CDialogImplRoot*>(o) != nullptr) != dialog) return nullptr;
  creating.pop_back();
  return o;
}

// Does nothing when the object is absent, so callers may use it whether or not the first message
// already took the entry.
void drop_creation_object(CWindowImplRoot* object) {
  for (auto it = creating.begin(); it != creating.end(); ++it)
    if (*it == object) {
      creating.erase(it);
      return;
    }
}

CWindowImplRoot* object_of(HWND window) { return static_cast<CWindowImplRoot*>(platform::layer_object(window)); }

}  // namespace platform::ui

using namespace platform::ui;

// ---- CWindow ----

BOOL CWindow::CenterWindow(HWND over) {
  // A child is centred over its parent, other windows over their owner, and over the screen when
  // there is neither. In an area from 0 to 240 a window 100 wide lands at x = 70.
  if (!over) over = (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (over) ::GetWindowRect(over, &area);
  RECT r;
  if (!::GetWindowRect(m_hWnd, &r)) return FALSE;
  const int w = r.right - r.left, h = r.bottom - r.top;
  POINT at{area.left + (area.right - area.left - w) / 2, area.top + (area.bottom - area.top - h) / 2};
  // The position so far is in screen coordinates, but SetWindowPos places a child relative to its
  // parent's client area.
  if (GetStyle() & WS_CHILD) {
    HWND parent = ::GetParent(m_hWnd);
    ::ScreenToClient(parent, &at);
  }
  return ::SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- CWindowImplRoot ----

CWindowImplRoot::~CWindowImplRoot() { drop_creation_object(this); }

// Detaches the object from a window that may outlive it. The link is compared first, so a window
// now tied to another object, or to none, is left alone.
void CWindowImplRoot::Release() {
  drop_creation_object(this);
  HWND h = WindowHandle();
  if (h && object_of(h) == this) {
    if (subclassed_) UnsubclassWindow();
    else platform::set_layer_object(h, nullptr);
  }
}

LRESULT CWindowImplRoot::DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  return ::CallWindowProcW(m_pfnSuperWindowProc, WindowHandle(), message, wparam, lparam);
}

// Refuses an object that already has a window and a window that already has an object. The link is
// set before the procedure is exchanged, because the new procedure finds its object through it; a
// failed exchange takes the link back.
BOOL CWindowImplRoot::SubclassWindow(HWND window) {
  if (WindowHandle() || !::IsWindow(window) || object_of(window)) return FALSE;
  if (!platform::set_layer_object(window, this)) return FALSE;
  auto old = reinterpret_cast<WNDPROC>(::SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GetWindowProc())));
  if (!old) {
    platform::set_layer_object(window, nullptr);
    return FALSE;
  }
  m_pfnSuperWindowProc = old;
  WindowHandle() = window;
  subclassed_ = true;
  destroyed_ = false;
  return TRUE;
}

// Returns the handle, still alive, or null if there was none. With the handle cleared, the object
// can be attached or created again.
HWND CWindowImplRoot::UnsubclassWindow() {
  HWND h = WindowHandle();
  if (!h) return nullptr;
  if (subclassed_) ::SetWindowLongW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
  platform::set_layer_object(h, nullptr);
  m_pfnSuperWindowProc = ::DefWindowProcW;
  subclassed_ = false;
  WindowHandle() = nullptr;
  return h;
}

HWND CWindowImplRoot::CreateOfClass(ATOM atom, HWND parent, const RECT& rect, LPCWSTR name, DWORD style,
                                    DWORD ex_style, UINT_PTR id, LPVOID param) {
  if (WindowHandle()) return nullptr;  // one window an object
  destroyed_ = false;
  // With CW_USEDEFAULT at the left, right minus left would be no real width, so both sizes become
  // the default too.
  const bool default_place = rect.left == CW_USEDEFAULT;
  push_creation_object(this);
  HWND h = ::CreateWindowExW(ex_style, MAKEINTATOM(atom), name, style, rect.left, rect.top,
                             default_place ? CW_USEDEFAULT : rect.right - rect.left,
                             default_place ? CW_USEDEFAULT : rect.bottom - rect.top, parent,
                             reinterpret_cast<HMENU>(id), GetModuleHandleW(nullptr), param);
  drop_creation_object(this);  // when the window never got a message
  // StartWindowProc may have stored the handle before creation failed.
  if (!h) WindowHandle() = nullptr;
  return h;
}

// Handlers can send further messages, so the current message is saved and put back around each
// call, and depth_ counts the nesting.
LRESULT CWindowImplRoot::Dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool dialog,
                                  bool& handled) {
  const UINT saved_message = cur_message_;
  const WPARAM saved_wparam = cur_wparam_;
  const LPARAM saved_lparam = cur_lparam_;
  cur_message_ = message;
  cur_wparam_ = wparam;
  cur_lparam_ = lparam;
  ++depth_;
  LRESULT result = 0;
  handled = ProcessWindowMessage(window, message, wparam, lparam, result, 0) != FALSE;
  // An unhandled dialog message is left to the dialog manager, which acts when DialogProc returns
  // FALSE.
  if (!handled && !dialog) result = DefWindowProc(message, wparam, lparam);
  // The old procedure is put back only if the object's is still installed; one placed on top later
  // stays.
  if (message == WM_NCDESTROY) {
    // The last message: the window lets go of the object.
    if (subclassed_ && reinterpret_cast<WNDPROC>(::GetWindowLongW(window, GWL_WNDPROC)) == GetWindowProc())
      ::SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuperWindowProc));
    platform::set_layer_object(window, nullptr);
    destroyed_ = true;
  }
  cur_message_ = saved_message;
  cur_wparam_ = saved_wparam;
  cur_lparam_ = saved_lparam;
  // Waits for the outermost call. If a WM_COMMAND handler destroys the window, WM_NCDESTROY runs
  // at depth 2 and only marks the object; the final call comes when WM_COMMAND unwinds to 0.
  if (--depth_ == 0 && destroyed_ && WindowHandle() == window) {
    WindowHandle() = nullptr;
    subclassed_ = false;
    OnFinalMessage(window);  // may delete the object: nothing of it is touched after
  }
  return result;
}

LRESULT CWindowImplRoot::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWindowImplRoot* self = object_of(window);
  if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
  bool handled = false;
  return self->Dispatch(window, message, wparam, lparam, false, handled);
}

// Serves as the class procedure until the first message finds its object. That message is passed
// on to the new procedure, so the object misses nothing.
LRESULT CWindowImplRoot::StartWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CWindowImplRoot* self = object_of(window);
  if (!self) {
    self = take_creation_object(false);
    if (!self) return ::DefWindowProcW(window, message, wparam, lparam);
    self->WindowHandle() = window;
    platform::set_layer_object(window, self);
  }
  // From now on the window goes straight to the object's procedure.
  WNDPROC proc = self->GetWindowProc();
  ::SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  return proc(window, message, wparam, lparam);
}

// ---- CDialogImplRoot ----

INT_PTR CDialogImplRoot::DoModalIndirect(HINSTANCE module, LPCDLGTEMPLATE dialog, HWND owner, LPARAM param) {
  // -1 is also what the system call returns on failure, so callers test a single value.
  if (WindowHandle() || !dialog) return -1;
  destroyed_ = false;
  push_creation_object(this);
  INT_PTR r = ::DialogBoxIndirectParamW(module, dialog, owner, StartDialogProc, param);
  drop_creation_object(this);
  return r;
}

HWND CDialogImplRoot::CreateIndirect(HINSTANCE module, LPCDLGTEMPLATE dialog, HWND parent, LPARAM param) {
  if (WindowHandle() || !dialog) return nullptr;
  destroyed_ = false;
  push_creation_object(this);
  HWND h = ::CreateDialogIndirectParamW(module, dialog, parent, StartDialogProc, param);
  drop_creation_object(this);
  return h;
}

namespace {

// Gives null if any step fails. The id is cut to 16 bits, so 65636 would look up 100.
LPCDLGTEMPLATE find_template(HINSTANCE module, UINT id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(static_cast<WORD>(id)), RT_DIALOG);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  return loaded ? static_cast<LPCDLGTEMPLATE>(LockResource(loaded)) : nullptr;
}

}  // namespace

INT_PTR CDialogImplRoot::DoModalFrom(HINSTANCE module, UINT id, HWND owner, LPARAM param) {
  LPCDLGTEMPLATE t = find_template(module, id);
  return t ? DoModalIndirect(module, t, owner, param) : -1;
}

HWND CDialogImplRoot::CreateFrom(HINSTANCE module, UINT id, HWND parent, LPARAM param) {
  LPCDLGTEMPLATE t = find_template(module, id);
  return t ? CreateIndirect(module, t, parent, param) : nullptr;
}

// Turns a handler's result into the dialog convention: some messages return it directly, others
// return TRUE and leave it in DWL_MSGRESULT. After Dispatch self must not be used, as
// OnFinalMessage may have deleted it.
INT_PTR CDialogImplRoot::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = static_cast<CDialogImplRoot*>(object_of(dialog));
  if (!self) return FALSE;
  bool handled = false;
  const LRESULT result = self->Dispatch(dialog, message, wparam, lparam, true, handled);
  if (!handled) return FALSE;
  if (platform::win::dialog_returns_result_directly(message)) return static_cast<INT_PTR>(result);
  // The handler may have destroyed the dialog, leaving nowhere to store a result.
  if (message != WM_NCDESTROY && ::IsWindow(dialog)) ::SetWindowLongW(dialog, DWL_MSGRESULT, result);
  return TRUE;
}

INT_PTR CDialogImplRoot::StartDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = static_cast<CDialogImplRoot*>(object_of(dialog));
  if (!self) {
    // The cast holds because take_creation_object(true) hands out only dialog objects.
    self = static_cast<CDialogImplRoot*>(take_creation_object(true));
    if (!self) return FALSE;
    self->WindowHandle() = dialog;
    platform::set_layer_object(dialog, self);
  }
  DLGPROC proc = self->GetDialogProc();
  ::SetWindowLongW(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  return proc(dialog, message, wparam, lparam);
}
