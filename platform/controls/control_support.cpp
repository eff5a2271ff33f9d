/*
 * Small window and drawing helpers plus MeasureDc, which holds a memory DC with a font selected
 * from construction to destruction. draw_arrow() builds its triangle out of one-pixel-thick
 * fill_colour() strips, and each fill makes and deletes its own brush.
 */
#include "platform/controls/control_support.h"

#include <algorithm>

namespace platform::controls {

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

void fill_colour(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

void draw_arrow(HDC dc, const RECT& r, Arrow direction, COLORREF colour) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // A 16 by 22 box gives half = 4 and strips 1, 3, 5 and 7 pixels long; pointing down, the tip is
  // at cy + 2 and the base at cy - 1.
  const int half = std::max(1, std::min(w, h) / 4);
  const int cx = r.left + w / 2, cy = r.top + h / 2;
  const bool vertical = direction == Arrow::Up || direction == Arrow::Down;
  const bool toward_start = direction == Arrow::Up || direction == Arrow::Left;
  // One line of the triangle at a time, widest at the base.
  for (int line = 0; line < half; ++line) {
    if (vertical) {
      int y = toward_start ? cy - half / 2 + line : cy + half / 2 - line;
      fill_colour(dc, RECT{cx - line, y, cx + line + 1, y + 1}, colour);
    } else {
      int x = toward_start ? cx - half / 2 + line : cx + half / 2 - line;
      fill_colour(dc, RECT{x, cy - line, x + 1, cy + line + 1}, colour);
    }
  }
}

MeasureDc::MeasureDc(HFONT font) : dc_(CreateCompatibleDC(nullptr)), old_(nullptr) {
  if (!dc_) return;
  old_ = SelectObject(dc_, control_font(font));
  TEXTMETRICW tm{};
  if (GetTextMetricsW(dc_, &tm)) height_ = tm.tmHeight;
}

MeasureDc::~MeasureDc() {
  if (!dc_) return;
  // The DC must let go of the caller's font before it is deleted; the font itself is not freed
  // here.
  if (old_) SelectObject(dc_, old_);
  DeleteDC(dc_);
}

int MeasureDc::width(std::u16string_view text) const {
  if (!dc_ || text.empty()) return 0;
  SIZE s{};
  GetTextExtentPoint32W(dc_, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()), &s);
  return s.cx;
}

}  // namespace platform::controls
