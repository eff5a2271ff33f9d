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

void draw_arrow(HDC dc, const RECT& r, bool up, COLORREF colour) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int half = std::max(1, std::min(w, h) / 4);
  const int cx = r.left + w / 2, cy = r.top + h / 2;
  // One row of the triangle a line, widest at the base.
  for (int row = 0; row < half; ++row) {
    int y = up ? cy - half / 2 + row : cy + half / 2 - row;
    RECT line{cx - row, y, cx + row + 1, y + 1};
    fill_colour(dc, line, colour);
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
