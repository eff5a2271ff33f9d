/*
 * Helpers that tie a control to its class, its parent and its DC. While painting, a control gets
 * its brush from parent_brush(), which also leaves on the DC the text colour that
 * draw_control_text() uses when enabled. notify_parent() reports events with SendMessageW, so the
 * parent's handler has run before it returns.
 */
#include "platform/controls/control_draw.h"

namespace platform::controls {

void register_control_class(const char16_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassW(&wc);  // a second registration in the same process is refused and harmless
}

HFONT control_font(HFONT chosen) {
  return chosen ? chosen : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

HBRUSH parent_brush(HWND control, HDC dc, UINT message) {
  // Defaults go on before the parent is asked, so whatever it sets on the DC wins.
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  HWND parent = GetParent(control);
  if (parent) {
    auto answer = SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    if (answer) return reinterpret_cast<HBRUSH>(answer);
  }
  return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
}

std::u16string window_text(HWND h) {
  int n = GetWindowTextLengthW(h);
  // One unit more than the length for the terminator, then cut to what was copied: 5 characters
  // use a buffer of 6 and end as 5.
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  n = GetWindowTextW(h, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

void draw_control_text(HDC dc, const std::u16string& text, RECT rect, UINT format, bool enabled) {
  if (text.empty()) return;
  int old_mode = SetBkMode(dc, TRANSPARENT);
  COLORREF old_colour = enabled ? GetTextColor(dc) : SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
  if (!enabled) SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
}

void notify_parent(HWND control, UINT code) {
  HWND parent = GetParent(control);
  if (!parent) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(control)), static_cast<WORD>(code)),
               reinterpret_cast<LPARAM>(control));
}

}  // namespace platform::controls
