// The "msctls_progress32" window class: a position within a range, drawn as a bar filled from
// the left in the highlight colour over the part of the range passed, inside a thin frame.
#include <algorithm>

#include "platform/api/commctrl.h"
#include "platform/controls/control_support.h"
#include "platform/controls/system_classes.h"

namespace platform::controls {

namespace {

// PBM_SETRANGE may leave low above high. clamp orders the bounds itself, since std::clamp needs
// them in order, while stepped and paint treat such a range as empty.
struct Progress {
  int low = 0, high = 100, position = 0, step = 10;

  // Positions stay within the range; a step past its top starts again from the bottom.
  int clamp(int p) const { return std::clamp(p, std::min(low, high), std::max(low, high)); }
  // In 0..100 with step 10, 95 goes to 105 and wraps to 5; with step -10, 5 goes to -5 and wraps
  // to 95. Landing exactly on high stays there. Adding span before the second % keeps a negative
  // remainder in range, and the sum is 64-bit so that it can't overflow.
  int stepped() const {
    const int span = high - low;
    if (span <= 0) return low;
    long long p = static_cast<long long>(position) + step;
    if (p > high || p < low) p = low + ((p - low) % span + span) % span;
    return static_cast<int>(p);
  }

  void paint(HWND h, HDC dc) const {
    RECT r{};
    GetClientRect(h, &r);
    fill_colour(dc, r, GetSysColor(COLOR_BTNSHADOW));
    RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (in.right <= in.left || in.bottom <= in.top) return;
    fill_colour(dc, in, GetSysColor(COLOR_WINDOW));
    const int span = high - low;
    if (span <= 0) return;
    // Multiplies before dividing, in 64 bits, to keep precision: 98 pixels at 25 of 0..100 give
    // 2450 / 100 = 24.
    const long long filled = static_cast<long long>(in.right - in.left) * (position - low) / span;
    RECT bar{in.left, in.top, in.left + static_cast<int>(std::clamp<long long>(filled, 0, in.right - in.left)), in.bottom};
    if (bar.right > bar.left) fill_colour(dc, bar, GetSysColor(COLOR_HIGHLIGHT));
  }
};

LRESULT progress_messages(Progress& p, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Every position change by message goes through here: it clamps, repaints only on a real change,
  // and returns the previous position as the message's result.
  auto moved = [&](int to) {
    const int old = p.position;
    p.position = p.clamp(to);
    if (p.position != old) InvalidateRect(h, nullptr, FALSE);
    return static_cast<LRESULT>(old);
  };
  switch (m) {
    case PBM_SETRANGE: {
      const LRESULT old = MAKELRESULT(static_cast<WORD>(p.low), static_cast<WORD>(p.high));
      // The cast to SHORT restores the sign: a low word of 0xFFF6 is -10.
      p.low = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp)));
      p.high = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp)));
      // A narrower range pulls the position in: 80 becomes 50 under 0..50.
      p.position = p.clamp(p.position);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case PBM_SETPOS: return moved(static_cast<int>(static_cast<LONG_PTR>(wp)));
    case PBM_DELTAPOS: return moved(p.position + static_cast<int>(static_cast<LONG_PTR>(wp)));
    case PBM_SETSTEP: {
      const int old = p.step;
      p.step = static_cast<int>(static_cast<LONG_PTR>(wp));
      return old;
    }
    case PBM_STEPIT: return moved(p.stepped());
    case PBM_GETPOS: return p.position;
    // Claims the erase is done, because paint covers the whole client area; erasing first would
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (HDC dc = BeginPaint(h, &ps)) {
        p.paint(h, dc);
        EndPaint(h, &ps);
      }
      return 0;
    }
    case WM_SIZE: InvalidateRect(h, nullptr, FALSE); return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

LRESULT progress_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // The state must exist before later messages need it, and returning FALSE here would abort the
  // window's creation.
  if (m == WM_NCCREATE) {
    attach_state<Progress>(h);
    return TRUE;
  }
  auto p = state_of<Progress>(h);
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when there is no state
  // yet.
  if (!p) return DefWindowProcW(h, m, wp, lp);
  return progress_messages(*p, h, m, wp, lp);
}

}  // namespace

void register_progress_class() { register_control_class(PROGRESS_CLASSW, progress_proc); }

}  // namespace platform::controls
