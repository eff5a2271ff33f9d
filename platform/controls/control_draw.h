// What every control of the platform shares: its state record behind the window, its font,
// the brush its parent picks for it, and text drawn enabled or greyed.
#pragma once

#include <memory>
#include <string>

#include "platform/api/buttons.h"
#include "platform/api/gdi.h"
#include "platform/api/user.h"
#include "platform/win/window_data.h"

namespace platform::controls {

// A control's state lives in an object kept with the window (window_data.h), made at
// WM_NCCREATE. A procedure holds it by a shared pointer while it runs, since what it calls may
// destroy the window.
template <typename T>
std::shared_ptr<T> state_of(HWND h) {
  return window_data_as<T>(h);
}
template <typename T>
std::shared_ptr<T> attach_state(HWND h) {
  auto s = std::make_shared<T>();
  set_window_data(h, s);
  return s;
}

// Registers a class of the platform (global, its windows redraw when resized).
void register_control_class(const char16_t* name, WNDPROC proc, HBRUSH background = nullptr);

// The font a control draws with: the one WM_SETFONT gave it, else the system font.
HFONT control_font(HFONT chosen);

// Asks the parent for the brush of a control (WM_CTLCOLORSTATIC, WM_CTLCOLORBTN ...) with the
// control's DC; the parent may set text and background colours on it. Without an answer the
// DC gets the window colours and the result is the window colour's brush.
HBRUSH parent_brush(HWND control, HDC dc, UINT ctlcolor_message);

// The window text of a control.
std::u16string window_text(HWND h);

// Draws text in the DC's colours, or greyed when `enabled` is false.
void draw_control_text(HDC dc, const std::u16string& text, RECT rect, UINT format, bool enabled);

// Tells the parent about a control event: WM_COMMAND with (id, code) and the control.
void notify_parent(HWND control, UINT code);

}  // namespace platform::controls
