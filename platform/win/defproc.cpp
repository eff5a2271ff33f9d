// The default window procedure: what a window does with a message its own procedure passes on.
#include <algorithm>

#include "platform/base/text.h"
#include "platform/win/paint_dc.h"
#include "platform/win/window_state.h"

using namespace platform;
using namespace platform::win;

namespace {

// Supplies the default answers to window messages: text storage, background erasing, closing,
// focus on activation, and the WM_MOVE and WM_SIZE that follow a position change. Window data is
// read or changed under the state lock, which is released before other windows' code, the eraser
// or a report is called. Messages without a case here are answered with 0.
LRESULT erase_with_class_brush(HWND h, HDC dc) {
  HBRUSH brush = nullptr;
  RECT area{0, 0, 0, 0};
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (!w) return 0;
    brush = w->cls->info.hbrBackground;
    SIZE size = client_size(*w);
    area = {0, 0, size.cx, size.cy};
  }
  if (!brush) return 0;
  // For a known window DC the erased area is its clip rather than the whole client area.
  if (auto dc_info = find_window_dc(dc)) area = dc_info->clip;
  if (auto eraser = background_eraser()) eraser(dc, area, brush);
  return 1;
}

void send_move_and_size(HWND h, const WINDOWPOS& pos) {
  LPARAM origin = 0, size = 0;
  {
    auto lock = lock_state();
    Window* w = find_window(lock, h);
    if (!w) return;
    const RECT f = frame_insets(*w);
    SIZE c = client_size(*w);
    // WM_MOVE carries the client area's origin, not the window's: a window at x 100 with a left
    // inset of 8 reports 108.
    origin = MAKELPARAM(static_cast<WORD>(w->rect.left + f.left), static_cast<WORD>(w->rect.top + f.top));
    size = MAKELPARAM(static_cast<WORD>(c.cx), static_cast<WORD>(c.cy));
  }
  bool ok = true;
  if (!(pos.flags & SWP_NOMOVE)) send(h, WM_MOVE, 0, origin, INFINITE, ok);
  if (!(pos.flags & SWP_NOSIZE)) send(h, WM_SIZE, SIZE_RESTORED, size, INFINITE, ok);
}

}  // namespace

LRESULT DefWindowProcW(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
    case WM_QUERYENDSESSION: return TRUE;
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(h, &ps)) EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return erase_with_class_brush(h, reinterpret_cast<HDC>(wparam));
    case WM_SETTEXT: {
      {
        auto lock = lock_state();
        Window* w = find_window(lock, h);
        if (!w) return FALSE;
        w->text = lparam ? std::u16string(u16_view(reinterpret_cast<LPCWSTR>(lparam))) : std::u16string();
      }
      report_top_level(h);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      if (!buffer || wparam == 0) return 0;
      auto lock = lock_state();
      Window* w = find_window(lock, h);
      if (!w) return 0;
      // `wparam` counts the terminator: "Hello" with 4 units gives "Hel" and returns 3.
      auto n = std::min<std::size_t>(w->text.size(), wparam - 1);
      std::copy_n(w->text.begin(), n, buffer);
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      auto lock = lock_state();
      Window* w = find_window(lock, h);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED:
      // WM_MOVE and WM_SIZE are sent from here, so a procedure that answers WM_WINDOWPOSCHANGED
      // without passing it on does not get them from this path.
      if (lparam) send_move_and_size(h, *reinterpret_cast<const WINDOWPOS*>(lparam));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) SetFocus(h);
      return 0;
    default: return 0;
  }
}
