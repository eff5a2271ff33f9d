// MessageBoxW: a dialog made in code over the owner, run by the dialog manager's modal loop.
// What it shows goes to the device journal first, so a person or a test can see what it asks.
#include "platform/controls/message_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/controls/control_draw.h"
#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/win/window_data.h"

namespace platform::controls {

namespace {

constexpr int kMargin = 8, kIconSide = 32, kButtonWidth = 64, kButtonHeight = 22, kButtonGap = 8;

// Lives in MessageBoxW's frame while the modal loop runs; the window keeps only a pointer to it.
// The order of buttons is their order on screen, left to right.
struct Request {
  HWND owner;
  std::u16string text;
  std::u16string caption;
  UINT type;
  std::vector<int> buttons;
};

// Unknown types fall back to OK, so the list is never empty; lay_out relies on that when it
// indexes the default button.
std::vector<int> buttons_of(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

const char* buttons_name(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return "okcancel";
    case MB_ABORTRETRYIGNORE: return "abortretryignore";
    case MB_YESNOCANCEL: return "yesnocancel";
    case MB_YESNO: return "yesno";
    case MB_RETRYCANCEL: return "retrycancel";
    default: return "ok";
  }
}

// Button labels in the device's UI language: Chinese (Taiwan) or English.
std::u16string label_of(int id) {
  // Stays Chinese when there is no current device. The low ten bits of a language id are its
  // primary language: 0x0404 gives 0x04, Chinese, while 0x0409 gives 0x09 and so English labels.
  bool chinese = true;
  if (auto d = current_device()) chinese = (d->ui_language() & 0x3FF) == 0x04;
  switch (id) {
    case IDOK: return chinese ? u"確定" : u"OK";
    case IDCANCEL: return chinese ? u"取消" : u"Cancel";
    case IDABORT: return chinese ? u"中止" : u"Abort";
    case IDRETRY: return chinese ? u"重試" : u"Retry";
    case IDIGNORE: return chinese ? u"略過" : u"Ignore";
    case IDYES: return chinese ? u"是" : u"Yes";
    case IDNO: return chinese ? u"否" : u"No";
    default: return u"?";
  }
}

// Null means no icon, and lay_out then starts the text at the left margin.
LPCWSTR icon_of(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
  }
}

bool has_button(const Request& r, int id) { return std::find(r.buttons.begin(), r.buttons.end(), id) != r.buttons.end(); }

// DT_CALCRECT draws nothing and only grows r.bottom to the wrapped height. The result is at least
// one line, so empty text still takes up room. DT_NOPREFIX matches the SS_NOPREFIX of the statics,
// so an ampersand is measured as it is shown.
int text_height(const std::u16string& text, int width) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  RECT r{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return std::max<int>(r.bottom, tm.tmHeight);
}

// For a child window the menu argument carries the control id, which comes back in WM_COMMAND when
// a button is pressed. The rectangle is in the box's client pixels.
HWND add_child(HWND box, LPCWSTR cls, const std::u16string& text, DWORD style, RECT r, int id) {
  return CreateWindowExW(0, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, box, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

// Stacks caption, rule, icon with text, and buttons downwards; y is the next free row and ends up
// as the height of the box. On a screen 240 wide, width is max(224, 224) = 224; with an icon the
// text starts at 8 + 32 + 8 = 48 and wraps at 224 - 8 - 48 = 168.
void lay_out(HWND box, const Request& req) {
  const int screen_w = GetSystemMetrics(SM_CXSCREEN), screen_h = GetSystemMetrics(SM_CYSCREEN);
  const int width = std::max(screen_w - 2 * kMargin, 3 * kButtonWidth + 4 * kButtonGap);
  LPCWSTR icon_name = icon_of(req.type);
  const int text_left = kMargin + (icon_name ? kIconSide + kMargin : 0);
  const int caption_h = text_height(u"M", width);
  int y = kMargin;
  add_child(box, WC_STATIC, req.caption, SS_LEFT | SS_NOPREFIX, {kMargin, y, width - kMargin, y + caption_h}, 0xFFFF);
  y += caption_h + 2;
  add_child(box, WC_STATIC, u"", SS_GRAYRECT, {kMargin, y, width - kMargin, y + 1}, 0xFFFF);
  y += 1 + kMargin;
  const int body_h = std::max(icon_name ? kIconSide : 0, text_height(req.text, width - kMargin - text_left));
  if (icon_name) {
    HWND icon = add_child(box, WC_STATIC, u"", SS_ICON, {kMargin, y, kMargin + kIconSide, y + kIconSide}, 0xFFFF);
    SendMessageW(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIconW(nullptr, icon_name)));
  }
  add_child(box, WC_STATIC, req.text, SS_LEFT | SS_NOPREFIX, {text_left, y, width - kMargin, y + body_h}, 0xFFFF);
  y += body_h + kMargin;
  const int count = static_cast<int>(req.buttons.size());
  // Three buttons take 3 * 64 + 2 * 8 = 208, so in a width of 224 the row starts at x = 8.
  const int row = count * kButtonWidth + (count - 1) * kButtonGap;
  int x = (width - row) / 2;
  // MB_DEFBUTTON2 is 0x100, which shifts down to index 1. An index beyond the row is held to the
  // last button: MB_DEFBUTTON3 on a yes/no box gives min(1, 2) = 1.
  const int default_index = std::min<int>(count - 1, static_cast<int>((req.type & MB_DEFMASK) >> 8));
  HWND focus = nullptr;
  for (int i = 0; i < count; ++i) {
    HWND b = add_child(box, WC_BUTTON, label_of(req.buttons[i]),
                       WS_TABSTOP | (i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                       {x, y, x + kButtonWidth, y + kButtonHeight}, req.buttons[i]);
    if (i == default_index) focus = b;
    x += kButtonWidth + kButtonGap;
  }
  y += kButtonHeight + kMargin;
  // The button style only affects the look; this tells the dialog manager which id Enter presses.
  SendMessageW(box, DM_SETDEFID, static_cast<WPARAM>(req.buttons[default_index]), 0);
  // The template gave the box no size, so it gets one here, once the height is known. The max
  // keeps the top edge on screen when the text makes the box taller than the screen.
  MoveWindow(box, (screen_w - width) / 2, std::max(0, (screen_h - y) / 2), width, y, FALSE);
  if (focus) SetFocus(focus);
}

INT_PTR box_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      auto* req = reinterpret_cast<Request*>(lparam);
      // Both WM_COMMAND and answer_message_box read the request from this slot, so it is filled
      // before any child exists.
      SetWindowLongW(h, DWL_USER, lparam);
      lay_out(h, *req);
      return FALSE;  // the focus is on the default button
    }
    case WM_COMMAND: {
      auto* req = reinterpret_cast<Request*>(GetWindowLongW(h, DWL_USER));
      if (!req) return FALSE;
      int id = LOWORD(wparam);
      // Escape or Back means Cancel; a box with only OK takes it as OK.
      if (id == IDCANCEL && !has_button(*req, IDCANCEL)) id = req->buttons.size() == 1 ? req->buttons[0] : 0;
      // The id given to EndDialog becomes the result of DialogBoxIndirectParamW. Escape on a
      // yes/no box has become 0 by now, so the box stays open until a real button is pressed.
      if (id && has_button(*req, id)) EndDialog(h, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

// The template of the box: no controls (they are laid out in pixels when it starts), of the
// message box class, visible, with the given caption.
std::vector<WORD> box_template(const std::u16string& caption) {
  // A DLGTEMPLATE in 16-bit units: style, extended style, item count, position and size, then
  // menu, class and title. The order is fixed by the format. No font fields follow the title
  // because DS_SETFONT is not in the style.
  std::vector<WORD> t;
  // Low word first, as a little-endian DWORD lies in memory: 0x00000008 becomes 0x0008, 0x0000.
  auto u32 = [&](DWORD v) {
    t.push_back(static_cast<WORD>(v));
    t.push_back(static_cast<WORD>(v >> 16));
  };
  u32(WS_POPUP | WS_VISIBLE | WS_BORDER | DS_MODALFRAME);
  u32(WS_EX_TOPMOST);
  for (int i = 0; i < 5; ++i) t.push_back(0);  // no items, position and size set at start
  t.push_back(0);                              // no menu
  for (char16_t c : std::u16string_view(kMessageBoxClass)) t.push_back(c);
  t.push_back(0);
  for (char16_t c : caption) t.push_back(c);
  t.push_back(0);
  return t;
}

std::string handle_text(HWND h) {
  return std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
}

}  // namespace

// Must run before the first MessageBoxW, whose template names this class. DefDlgProcW passes
// messages on to box_proc, and DLGWINDOWEXTRA reserves the bytes that hold the dialog manager's
// data and DWL_USER.
void register_message_box_class() {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = DefDlgProcW;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  // A system colour used as a class brush is given as its index plus one, so that index 0 isn't
  // taken for no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = kMessageBoxClass;
  RegisterClassW(&wc);
}

// Posts the press instead of sending it, so true means it was queued, not that the box has closed.
// The id must be one of the box's own buttons: IDCANCEL on a box with only OK is refused here,
// although box_proc would accept it as OK.
bool answer_message_box(int id, HWND box) {
  if (!box) box = FindWindowW(kMessageBoxClass, nullptr);
  if (!box || !IsWindow(box)) return false;
  auto* req = reinterpret_cast<Request*>(GetWindowLongW(box, DWL_USER));
  if (!req || !has_button(*req, id)) return false;
  return PostMessageW(box, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0) != FALSE;
}

}  // namespace platform::controls

using namespace platform;
using namespace platform::controls;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  // A stale owner fails with 0 before anything is journalled or shown.
  if (owner && !IsWindow(owner)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), 0;
  // Null text shows as empty, and a null caption becomes "Error".
  Request req{owner, text ? std::u16string(u16_view(text)) : std::u16string(),
              caption ? std::u16string(u16_view(caption)) : std::u16string(u"Error"), type, buttons_of(type)};
  journal("message_box", {{"owner", handle_text(owner)},
                          {"text", utf16_to_utf8(req.text)},
                          {"caption", utf16_to_utf8(req.caption)},
                          {"buttons", buttons_name(type)},
                          {"type", type}});
  auto t = box_template(req.caption);
  // Returns only after EndDialog or a failure, so req and t outlive the box that uses them.
  INT_PTR result = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(t.data()), owner, box_proc,
                                           reinterpret_cast<LPARAM>(&req));
  // The dialog manager reports failure as -1 or 0; callers of MessageBoxW expect 0 for both.
  return result > 0 ? static_cast<int>(result) : 0;
}
