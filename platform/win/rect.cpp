// Rectangle helpers. Right and bottom edges are exclusive; an empty rectangle has no area.
#include <algorithm>

#include "platform/api/user.h"
#include "platform/gdi/font_objects.h"
#include "platform/win/paint_dc.h"

namespace {
// Inverted edges count as empty too: {10, 0, 5, 8} is empty because left 10 lies past right 5.
bool empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }
}  // namespace

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = {left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dest, const RECT* source) {
  if (!dest || !source) return FALSE;
  *dest = *source;
  return TRUE;
}

// A null pointer answers TRUE here, whereas the other rectangle functions answer FALSE for one.
BOOL IsRectEmpty(const RECT* r) { return !r || empty(*r); }

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL PtInRect(const RECT* r, POINT p) {
  // {0, 0, 10, 10} holds (9, 9) but not (10, 9), so rectangles that share an edge never both hold
  // the same point.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

// The width changes by twice dx. Negative values shrink and can invert a thin rectangle: edges 0
// and 1 with dx -1 become left 1, right 0, which counts as empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  // Built in a local first, so dest may be the same rectangle as a or b, as it is in copy_into.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (empty(r)) {
    *dest = {0, 0, 0, 0};
    return FALSE;
  }
  *dest = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b) {
  if (!dest || !a || !b) return FALSE;
  // Empty inputs must not stretch the result: {0, 0, 0, 0} with {50, 50, 60, 60} gives the second
  // unchanged, not a rectangle reaching back to the origin.
  if (empty(*a) && empty(*b)) {
    *dest = {0, 0, 0, 0};
    return FALSE;
  }
  if (empty(*a)) {
    *dest = *b;
    return TRUE;
  }
  if (empty(*b)) {
    *dest = *a;
    return TRUE;
  }
  *dest = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
           std::max(a->bottom, b->bottom)};
  return TRUE;
}

// An index that is not listed yields 0. At 96 dpi the caption is 12 + 6 = 18 pixels, and
// draw_frame sizes its bar by it.
int GetSystemMetrics(int index) {
  SIZE screen = platform::screen_size();
  switch (index) {
    case SM_CXSCREEN: return screen.cx;
    case SM_CYSCREEN: return screen.cy;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return 13;
    // The caption bar holds a line of the 9-point system font with three pixels above and below.
    case SM_CYCAPTION: return MulDiv(9, platform::gdi::device_dpi(), 72) + 6;
  }
  return 0;
}
