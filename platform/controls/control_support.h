// What the edit, list and combo controls share: their record in the window's first extra slot,
// notifications to the parent, the font, colours and a DC for measuring text.
#pragma once

#include <string_view>

#include "platform/api/edit_list_combo.h"
#include "platform/api/gdi.h"

namespace platform::controls {

// Bytes of window extra data each control class asks for; the first slot holds its record.
constexpr int kControlExtraBytes = 8;

template <class T>
T* record_of(HWND h) {
  return reinterpret_cast<T*>(GetWindowLongW(h, 0));
}
inline void attach_record(HWND h, void* record) { SetWindowLongW(h, 0, reinterpret_cast<LONG_PTR>(record)); }

DWORD style_of(HWND h);
bool key_down(int virtual_key);  // as of the key message being handled

// WM_COMMAND to the parent of a child control (nothing for a window without a parent).
void notify_parent(HWND control, WORD code);

// The font a control draws with: the one WM_SETFONT gave, else the system font.
HFONT font_or_default(HFONT font);

void fill_colour(HDC dc, const RECT& r, COLORREF colour);
// A small solid triangle pointing up or down, centred in `r`.
void draw_arrow(HDC dc, const RECT& r, bool up, COLORREF colour);

// Asks the parent for the control's colours (WM_CTLCOLOREDIT and its kin) on `dc`: the brush
// the parent answers, or null when it leaves them to the control.
HBRUSH parent_colours(HWND control, HDC dc, UINT message);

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
