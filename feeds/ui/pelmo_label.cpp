/*
 * Paints a static control in layers, the fill first, then the bitmap, then the text over both, and
 * can turn the control into a separator line. Each paint reads the colours, font and bitmap from
 * the members, so a change to one of them shows at the next repaint. SetLine changes the fill, the
 * text and the size, then invalidates the label to get that repaint.
 */
#include "feeds/ui/pelmo_label.h"

#include <vector>

CPelmoLabel::CPelmoLabel() : m_crText(GetSysColor(COLOR_WINDOWTEXT)) {}

CPelmoLabel::~CPelmoLabel() {
  if (m_hFont) DeleteObject(m_hFont);
  if (m_hBitmap) DeleteObject(m_hBitmap);
}

BOOL CPelmoLabel::ProcessWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result,
                                       DWORD map_id) {
  return MessageMap(this, window, message, wparam, lparam, result, map_id).On(WM_PAINT, &CPelmoLabel::OnPaint);
}

LRESULT CPelmoLabel::OnPaint(UINT, WPARAM, LPARAM, BOOL&) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(m_hWnd, &paint);
  RECT client{};
  GetClientRect(&client);
  if (m_crBackground != 0xFFFFFFFF) {
    const COLORREF before = SetBkColor(dc, m_crBackground);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    SetBkColor(dc, before);
  }
  if (m_hBitmap) {
    BITMAP size{};
    HDC memory = CreateCompatibleDC(dc);
    if (memory && GetObjectW(m_hBitmap, sizeof(size), &size) == sizeof(size)) {
      HGDIOBJ before = SelectObject(memory, m_hBitmap);
      BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, before);
    }
    if (memory) DeleteDC(memory);
  }
  const int length = GetWindowTextLength();
  if (length > 0) {
    std::vector<WCHAR> text(static_cast<std::size_t>(length) + 1);
    GetWindowText(text.data(), length + 1);
    // The static control's alignment, words broken at the label's width.
    const DWORD style = GetStyle();
    const DWORD align = style & SS_TYPEMASK;
    UINT format = DT_WORDBREAK | DT_NOPREFIX;
    if (align == SS_CENTER) format |= DT_CENTER;
    else if (align == SS_RIGHT) format |= DT_RIGHT;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, m_crText);
    // The old font is put back before EndPaint, so m_hFont is not left selected when the label
    // later deletes it.
    HGDIOBJ before = m_hFont ? SelectObject(dc, m_hFont) : nullptr;
    DrawTextW(dc, text.data(), -1, &client, format);
    if (before) SelectObject(dc, before);
  }
  EndPaint(m_hWnd, &paint);
  return 0;
}

void CPelmoLabel::SetLine(COLORREF colour, int height, int width) {
  m_crBackground = colour;
  SetWindowText(u"");
  HWND parent = GetParent();
  RECT rect{};
  // GetWindowRect answers in screen coordinates but SetWindowPos places a child in its parent's,
  // hence the conversion.
  GetWindowRect(&rect);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  RECT parent_client{};
  ::GetClientRect(parent, &parent_client);
  int w = rect.right - rect.left;
  int h = rect.bottom - rect.top;
  // In a parent 240 wide, a label at left 8 with height 1 and width 0 becomes 240 - 2 * 8 = 224
  // wide and 1 high. With both 0 or both positive the size stays.
  if (height == 0 && width > 0) {
    w = width;
    h = parent_client.bottom - 2 * rect.top;
  } else if (width == 0 && height > 0) {
    h = height;
    w = parent_client.right - 2 * rect.left;
  }
  SetWindowPos(nullptr, rect.left, rect.top, w, h, SWP_NOZORDER | SWP_NOOWNERZORDER);
  Invalidate();
}
