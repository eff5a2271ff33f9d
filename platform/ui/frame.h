// Frame windows of the class library: a top-level window with one client window laid over its
// client area, its caption and accelerator table loaded from a resource module; and the
// update-UI base whose update map is empty.
#pragma once

#include "platform/api/resources.h"
#include "platform/ui/window.h"

// Frames whose deriving class keeps no update map: it only passes messages on.
template <class T>
class CUpdateUI : public CMessageMap {
 public:
  BOOL ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD = 0) override { return FALSE; }

 protected:
  ~CUpdateUI() = default;
};

template <class T, class TBase = CWindow, class TWinTraits = CFrameWinTraits>
class CFrameWindowImpl : public CWindowImpl<T, TBase, TWinTraits> {
  using Impl = CWindowImpl<T, TBase, TWinTraits>;

 public:
  HWND m_hWndClient = nullptr;
  HACCEL m_hAccel = nullptr;

  // Creates the frame with the caption string and the accelerator table of the class's common
  // resource id, both from `resources`.
  HWND CreateEx(HINSTANCE resources, HWND parent = nullptr, const RECT& rect = Impl::kDefaultRect, DWORD style = 0,
                DWORD ex_style = 0, LPVOID param = nullptr) {
    const UINT id = T::GetWndClassInfo().common_resource_id;
    WCHAR caption[256] = {};
    if (id) {
      LoadStringW(resources, id, caption, 256);
      m_hAccel = LoadAcceleratorsW(resources, MAKEINTRESOURCEW(static_cast<WORD>(id)));
    }
    return Impl::Create(parent, rect, caption, style, ex_style, 0, param);
  }

  // The client window over the whole client area.
  void UpdateLayout() {
    if (!m_hWndClient) return;
    RECT r;
    ::GetClientRect(this->m_hWnd, &r);
    ::SetWindowPos(m_hWndClient, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }

  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                            DWORD map_id = 0) override {
    return MessageMap(this, window, message, wparam, lparam, result, map_id)
        .On(WM_SIZE, &CFrameWindowImpl::OnSize)
        .On(WM_SETFOCUS, &CFrameWindowImpl::OnSetFocus)
        .On(WM_DESTROY, &CFrameWindowImpl::OnDestroy)
        .On(WM_ERASEBKGND, &CFrameWindowImpl::OnEraseBackground);
  }

  static CWndClassInfo GetWndClassInfo() { return CWndClassInfo{}; }

 protected:
  LRESULT OnSize(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    if (wparam != SIZE_MINIMIZED) UpdateLayout();
    handled = FALSE;
    return 0;
  }
  LRESULT OnSetFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (m_hWndClient && ::IsWindow(m_hWndClient)) ::SetFocus(m_hWndClient);
    handled = FALSE;
    return 0;
  }
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (!(this->GetStyle() & WS_CHILD)) ::PostQuitMessage(1);
    handled = FALSE;
    return 0;
  }
  // With a client over it the frame has nothing of its own to erase.
  LRESULT OnEraseBackground(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (!m_hWndClient) handled = FALSE;
    return 1;
  }
};
