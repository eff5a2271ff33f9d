// The class library's windows: `CWindow` (a window handle with the calls made on it),
// `CWinTraits`, `CWindowImpl` (a window class of the program's own, or a superclass of a
// control, answered by a message map) and `CDialogImpl` (dialogs from templates).
//
// The window procedure finds its object through the layer's own slot of the window, never
// through GWL_USERDATA, which belongs to the program. An object is attached when the first
// message of its window arrives (the window-creation data of the thread say which object the
// window being made belongs to), and after the window's last message (WM_NCDESTROY) it is
// detached and told once by `OnFinalMessage`.
#pragma once

#include <atomic>

#include "platform/api/gdi.h"
#include "platform/api/library.h"
#include "platform/api/user.h"
#include "platform/ui/message_map.h"

// ---- CWindow ----

class CWindow {
 public:
  HWND m_hWnd = nullptr;

  CWindow(HWND window = nullptr) : m_hWnd(window) {}  // NOLINT: a handle is a window
  CWindow& operator=(HWND window) {
    m_hWnd = window;
    return *this;
  }
  operator HWND() const { return m_hWnd; }  // NOLINT

  // The class the wrapper stands for (none: a window of any class).
  static LPCWSTR GetWndClassName() { return nullptr; }

  void Attach(HWND window) { m_hWnd = window; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  HWND Create(LPCWSTR class_name, HWND parent, const RECT& rect, LPCWSTR name = nullptr, DWORD style = 0,
              DWORD ex_style = 0, UINT id = 0, LPVOID param = nullptr) {
    m_hWnd = ::CreateWindowExW(ex_style, class_name, name, style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                               nullptr, param);
    return m_hWnd;
  }
  BOOL DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }

  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  BOOL Invalidate(BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, erase); }
  BOOL InvalidateRect(const RECT* rect, BOOL erase = TRUE) { return ::InvalidateRect(m_hWnd, rect, erase); }
  BOOL RedrawWindow(const RECT* rect = nullptr, HRGN region = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, rect, region, flags);
  }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL SetWindowPos(HWND after, const RECT* rect, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
                          flags);
  }
  BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
  }
  BOOL MoveWindow(const RECT* rect, BOOL repaint = TRUE) {
    return ::MoveWindow(m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
  }
  BOOL GetClientRect(LPRECT rect) const { return ::GetClientRect(m_hWnd, rect); }
  BOOL GetWindowRect(LPRECT rect) const { return ::GetWindowRect(m_hWnd, rect); }
  BOOL ClientToScreen(LPPOINT point) const { return ::ClientToScreen(m_hWnd, point); }
  BOOL ScreenToClient(LPPOINT point) const { return ::ScreenToClient(m_hWnd, point); }
  BOOL ScreenToClient(LPRECT rect) const {
    POINT* corners = reinterpret_cast<LPPOINT>(rect);
    return ::ScreenToClient(m_hWnd, &corners[0]) && ::ScreenToClient(m_hWnd, &corners[1]);
  }
  int MapWindowPoints(HWND to, LPPOINT points, UINT count) const {
    return ::MapWindowPoints(m_hWnd, to, points, count);
  }
  int MapWindowPoints(HWND to, LPRECT rect) const {
    return ::MapWindowPoints(m_hWnd, to, reinterpret_cast<LPPOINT>(rect), 2);
  }
  // Centres the window over `over` (its owner or parent when null, else the screen).
  BOOL CenterWindow(HWND over = nullptr);

  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND GetWindow(UINT relation) const { return ::GetWindow(m_hWnd, relation); }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  BOOL SetDlgItemText(int id, LPCWSTR text) { return ::SetDlgItemTextW(m_hWnd, id, text); }
  UINT GetDlgItemText(int id, LPWSTR buffer, int units) const { return ::GetDlgItemTextW(m_hWnd, id, buffer, units); }
  BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
  int GetWindowText(LPWSTR buffer, int units) const { return ::GetWindowTextW(m_hWnd, buffer, units); }
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  // Removes then adds style bits; `flags` other than 0 also call SetWindowPos with them.
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0) { return modify(GWL_STYLE, remove, add, flags); }
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT flags = 0) { return modify(GWL_EXSTYLE, remove, add, flags); }
  LONG_PTR GetWindowLong(int index) const { return ::GetWindowLongW(m_hWnd, index); }
  LONG_PTR SetWindowLong(int index, LONG_PTR value) { return ::SetWindowLongW(m_hWnd, index, value); }

  LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::SendMessageW(m_hWnd, message, wparam, lparam);
  }
  BOOL PostMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const {
    return ::PostMessageW(m_hWnd, message, wparam, lparam);
  }

  void SetFont(HFONT font, BOOL redraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), MAKELPARAM(static_cast<WORD>(redraw), 0));
  }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  HDC GetDC() { return ::GetDC(m_hWnd); }
  HDC GetWindowDC() { return ::GetWindowDC(m_hWnd); }
  int ReleaseDC(HDC dc) { return ::ReleaseDC(m_hWnd, dc); }
  UINT_PTR SetTimer(UINT_PTR id, UINT period_ms, TIMERPROC procedure = nullptr) {
    return ::SetTimer(m_hWnd, id, period_ms, procedure);
  }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }

 private:
  BOOL modify(int index, DWORD remove, DWORD add, UINT flags) {
    const DWORD old = static_cast<DWORD>(::GetWindowLongW(m_hWnd, index));
    const DWORD now = (old & ~remove) | add;
    if (now == old) return FALSE;
    ::SetWindowLongW(m_hWnd, index, static_cast<LONG_PTR>(static_cast<LONG>(now)));
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
  }
};

// ---- Window traits and class information ----

template <DWORD Style = 0, DWORD ExStyle = 0>
class CWinTraits {
 public:
  static DWORD GetWndStyle(DWORD style) { return style ? style : Style; }
  static DWORD GetWndExStyle(DWORD ex_style) { return ex_style ? ex_style : ExStyle; }
};

using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits = CWinTraits<WS_OVERLAPPED | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;

// What a window class of the layer is registered with. A deriving class gives its own with a
// static `GetWndClassInfo()`.
struct CWndClassInfo {
  UINT style = 0;
  HBRUSH background = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
  LPCWSTR cursor = IDC_ARROW;  // a system cursor
  HICON icon = nullptr;
  // The control class this one is a superclass of; null for a class of its own.
  LPCWSTR superclass = nullptr;
  // The id of the frame's caption string and accelerator table.
  UINT common_resource_id = 0;
};

namespace platform::ui {

// A class registered for one C++ class: its atom and the procedure of the class it extends.
struct RegisteredClass {
  ATOM atom = 0;
  WNDPROC super_proc = nullptr;
};
// Registers the class under a generated name (once for each `slot`); for a superclass, with
// the control class's styles and extra bytes and `start` as its procedure.
RegisteredClass register_class(std::atomic<ATOM>& slot, WNDPROC& super_proc, const CWndClassInfo& info,
                               WNDPROC start);

}  // namespace platform::ui

// ---- Windows of the layer ----

// What every window object of the layer has: its message map, its window procedure, the
// procedure of the control class (or the subclassed window) for what the map leaves, and the
// final-message call.
class CWindowImplRoot : public CMessageMap {
 public:
  CWindowImplRoot() = default;
  CWindowImplRoot(const CWindowImplRoot&) = delete;
  CWindowImplRoot& operator=(const CWindowImplRoot&) = delete;
  virtual ~CWindowImplRoot();

  // The handle of the window wrapper this object is part of.
  virtual HWND& WindowHandle() = 0;

  virtual WNDPROC GetWindowProc() { return WindowProc; }
  // Called once, after the window's last message; the object may delete itself here.
  virtual void OnFinalMessage(HWND) {}

  // The procedure the map hands unhandled messages to.
  LRESULT DefWindowProc(UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT DefWindowProc() { return DefWindowProc(cur_message_, cur_wparam_, cur_lparam_); }
  // The message being answered (for handlers that hand it on themselves).
  UINT GetCurrentMessage() const { return cur_message_; }

  // Takes over an existing window: its procedure answers what the map leaves. FALSE when the
  // window does not exist or already has an object of the layer.
  BOOL SubclassWindow(HWND window);
  // Gives the window its procedure back; the window handle.
  HWND UnsubclassWindow();

  static LRESULT WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT StartWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  WNDPROC m_pfnSuperWindowProc = ::DefWindowProcW;

 protected:
  // Creates a window of `atom` for this object.
  HWND CreateOfClass(ATOM atom, HWND parent, const RECT& rect, LPCWSTR name, DWORD style, DWORD ex_style,
                     UINT_PTR id, LPVOID param);
  // Runs one message through the map, then the default procedure; the final-message call
  // after the last one.
  LRESULT Dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool dialog, bool& handled);

  // For the wrapper's destructor: a window that outlives its object no longer reaches it.
  void Release();

  UINT cur_message_ = 0;
  WPARAM cur_wparam_ = 0;
  LPARAM cur_lparam_ = 0;
  int depth_ = 0;
  bool destroyed_ = false;
  bool subclassed_ = false;
};

namespace platform::ui {
// The object the next window made on this thread belongs to (window-creation data).
void push_creation_object(CWindowImplRoot* object);
// Null when the newest is not of the kind asked for (a dialog or a window).
CWindowImplRoot* take_creation_object(bool dialog);
void drop_creation_object(CWindowImplRoot* object);
// The layer's object of a window, or null.
CWindowImplRoot* object_of(HWND window);
}  // namespace platform::ui

// The layer's object joined to the window wrapper TBase (CWindow or a control wrapper), whose
// methods it keeps.
template <class TBase>
class CWindowImplBaseT : public TBase, public CWindowImplRoot {
 public:
  HWND& WindowHandle() override { return this->m_hWnd; }
  ~CWindowImplBaseT() override { Release(); }
};

// A window class of the program's own (TBase is CWindow) or a superclass of the control that
// TBase wraps. T gives its class information with a static GetWndClassInfo().
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase> {
 public:
  static CWndClassInfo GetWndClassInfo() {
    CWndClassInfo info;
    info.superclass = TBase::GetWndClassName();
    return info;
  }
  static DWORD GetWndStyle(DWORD style) { return TWinTraits::GetWndStyle(style); }
  static DWORD GetWndExStyle(DWORD ex_style) { return TWinTraits::GetWndExStyle(ex_style); }

  HWND Create(HWND parent, const RECT& rect = kDefaultRect, LPCWSTR name = nullptr, DWORD style = 0,
              DWORD ex_style = 0, UINT_PTR id = 0, LPVOID param = nullptr) {
    const ATOM atom = Register();
    if (!atom) return nullptr;
    this->m_pfnSuperWindowProc = super_proc();
    return this->CreateOfClass(atom, parent, rect, name, T::GetWndStyle(style), T::GetWndExStyle(ex_style), id, param);
  }

  // The class's atom, registering it the first time; 0 when it cannot be registered (the
  // control class of a superclass does not exist).
  static ATOM Register() {
    static std::atomic<ATOM> atom{0};
    return platform::ui::register_class(atom, super_proc(), T::GetWndClassInfo(), CWindowImplRoot::StartWindowProc).atom;
  }

  static constexpr RECT kDefaultRect{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};

 protected:
  CWindowImpl() = default;

 private:
  // The procedure of the control class a superclass extends (the default procedure otherwise).
  static WNDPROC& super_proc() {
    static WNDPROC proc = ::DefWindowProcW;
    return proc;
  }
};

// ---- Dialogs ----

class CDialogImplRoot : public CWindowImplBaseT<CWindow> {
 public:
  // The dialog procedure the start procedure installs; a class may give its own.
  virtual DLGPROC GetDialogProc() { return DialogProc; }

  // From a template found in a module by the caller.
  INT_PTR DoModalIndirect(HINSTANCE module, LPCDLGTEMPLATE dialog, HWND owner = nullptr, LPARAM param = 0);
  HWND CreateIndirect(HINSTANCE module, LPCDLGTEMPLATE dialog, HWND parent = nullptr, LPARAM param = 0);
  // From template `id` (type RT_DIALOG) of `module`; -1 (or null) when it has none.
  INT_PTR DoModalFrom(HINSTANCE module, UINT id, HWND owner = nullptr, LPARAM param = 0);
  HWND CreateFrom(HINSTANCE module, UINT id, HWND parent = nullptr, LPARAM param = 0);

  BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }

  // A handled message's result is the dialog's message result, except for the messages whose
  // result the dialog procedure returns itself.
  static INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  static INT_PTR StartDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  // Dialogs hand unhandled messages back to the dialog manager, never to a window procedure.
  LRESULT DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }
};

// T gives the template id as `IDD` when it uses DoModal and Create without a template.
template <class T, class TBase = CWindow>
class CDialogImpl : public CDialogImplRoot {
 public:
  // The template module DoModal and Create look in: set by the caller, else the program.
  void SetTemplateModule(HINSTANCE module) { template_module_ = module; }

  INT_PTR DoModal(HWND owner = ::GetActiveWindow(), LPARAM param = 0) {
    return DoModalFrom(template_module_ ? template_module_ : ::GetModuleHandleW(nullptr), T::IDD, owner, param);
  }
  HWND Create(HWND parent, LPARAM param = 0) {
    return CreateFrom(template_module_ ? template_module_ : ::GetModuleHandleW(nullptr), T::IDD, parent, param);
  }

 protected:
  CDialogImpl() = default;

 private:
  HINSTANCE template_module_ = nullptr;
};
