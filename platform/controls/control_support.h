// What the edit, list and combo controls share beyond control_draw.h: styles and key state,
// solid fills and arrows, and a DC for measuring text.
#pragma once

#include <string_view>

#include "platform/api/edit_list_combo.h"
#include "platform/api/gdi.h"
#include "platform/controls/control_draw.h"

namespace platform::controls {

DWORD style_of(HWND h);
bool key_down(int virtual_key);  // as of the key message being handled

void fill_colour(HDC dc, const RECT& r, COLORREF colour);
// A small solid triangle pointing up or down (or in any of the four directions), centred in `r`.
enum class Arrow { Up, Down, Left, Right };
void draw_arrow(HDC dc, const RECT& r, Arrow direction, COLORREF colour);
inline void draw_arrow(HDC dc, const RECT& r, bool up, COLORREF colour) {
  draw_arrow(dc, r, up ? Arrow::Up : Arrow::Down, colour);
}

// A memory DC with a font selected, for measuring text outside painting.
class MeasureDc {
 public:
  explicit MeasureDc(HFONT font);
  ~MeasureDc();
  MeasureDc(const MeasureDc&) = delete;
  MeasureDc& operator=(const MeasureDc&) = delete;
  HDC dc() const { return dc_; }
  int line_height() const { return height_; }
  int width(std::u16string_view text) const;

 private:
  HDC dc_;
  HGDIOBJ old_;
  int height_ = 0;
};

}  // namespace platform::controls
