// Dialog keys and dialog items: Tab and Shift+Tab walk the controls with WS_TABSTOP in creation
// order, the arrow keys walk a group (from a control with WS_GROUP up to the next one), Enter
// presses the focused push button or the default one, Escape presses Cancel.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/win/dialog_state.h"
#include "platform/win/key_filter.h"

namespace platform::win {

namespace {

DWORD style_of(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// The dialog's controls in creation (tab) order.
std::vector<HWND> controls_of(HWND dialog) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

bool usable(HWND h) { return IsWindowVisible(h) && IsWindowEnabled(h); }

// The control of the dialog that holds `h` (h itself, or its ancestor below the dialog).
HWND control_holding(HWND dialog, HWND h) {
  while (h && GetParent(h) != dialog) h = GetParent(h);
  // Null when `h` is null, outside the dialog or the dialog itself, as the climb then meets no
  // control.
  return h;
}

LRESULT dialog_code(HWND control, const MSG* msg) {
  return SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

// Presses the button of `id` as the dialog keys do: WM_COMMAND BN_CLICKED to the dialog,
// nothing when that button exists but is disabled.
void press(HWND dialog, int id) {
  // A missing button doesn't stop the command: it goes out with a null handle, so Escape reaches a
  // dialog that has no Cancel button.
  HWND button = GetDlgItem(dialog, id);
  if (button && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

void focus_control(HWND control) {
  if (!control) return;
  SetFocus(control);
  // Selects the whole text, 0 to -1, so that typing replaces it.
  if (dialog_code(control, nullptr) & DLGC_HASSETSEL) SendMessageW(control, 0x00B1 /* EM_SETSEL */, 0, -1);
}

// Returns true when the key is used up; on false IsDialogMessageW goes on to translate and
// dispatch it. The focused control's dialog code is asked first, because a control may claim Tab,
// the arrows or all keys for itself.
bool handle_key(HWND dialog, MSG* msg, HWND focus) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const LRESULT code = focus ? dialog_code(focus, msg) : 0;
  if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
  switch (msg->wParam) {
    case VK_TAB:
      if (code & DLGC_WANTTAB) return false;
      focus_control(GetNextDlgTabItem(dialog, focus, shift));
      return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return false;
      if (!focus) return false;
      const bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
      HWND next = GetNextDlgGroupItem(dialog, focus, back);
      // A group with no other usable control gives back `focus`; the key is still used up, so the
      // arrow doesn't reach the control.
      if (!next || next == focus) return true;
      focus_control(next);
      // Moving onto an automatic radio button chooses it.
      if ((dialog_code(next, nullptr) & DLGC_RADIOBUTTON) && (style_of(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageW(next, BM_CLICK, 0, 0);
      return true;
    }
    case VK_RETURN: {
      // A focused push button wins over the default one. When it is disabled, Enter goes on to the
      // default button.
      if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
        press(dialog, GetDlgCtrlID(focus));
        return true;
      }
      // The reply packs DC_HASDEFID in the high word and the id in the low word; without that mark
      // the id is IDOK.
      LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
      press(dialog, HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK);
      return true;
    }
    case VK_ESCAPE: press(dialog, IDCANCEL); return true;
    default: return false;
  }
}

}  // namespace

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  auto all = controls_of(dialog);
  if (all.empty()) return nullptr;
  control = control_holding(dialog, control);
  auto start = std::find(all.begin(), all.end(), control);
  const std::size_t n = all.size();
  // With no starting control, the start is chosen so that the first step lands on an end: of 5
  // controls, forward starts at 4 and reaches 0, backward starts at 0 and reaches 4.
  std::size_t from = start == all.end() ? (previous ? 0 : n - 1) : static_cast<std::size_t>(start - all.begin());
  for (std::size_t step = 1; step <= n; ++step) {
    // The last step, n, comes back to the start, so a lone tab stop finds itself. Adding n before
    // subtracting keeps the unsigned index from going below zero.
    std::size_t i = previous ? (from + n - step % n) % n : (from + step) % n;
    HWND c = all[i];
    if (usable(c) && (style_of(c) & WS_TABSTOP)) return c;
  }
  return start == all.end() ? nullptr : control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  auto all = controls_of(dialog);
  control = control_holding(dialog, control);
  auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end()) return GetNextDlgTabItem(dialog, nullptr, previous);
  // The group: back to the control that starts it, on to the one before the next start.
  auto first = at;
  while (first != all.begin() && !(style_of(*first) & WS_GROUP)) --first;
  // Begins after the control itself; otherwise a control with WS_GROUP would end its own group at
  // once.
  auto last = at + 1;
  while (last != all.end() && !(style_of(*last) & WS_GROUP)) ++last;
  std::vector<HWND> group(first, last);
  const std::size_t n = group.size();
  const std::size_t from = static_cast<std::size_t>(at - first);
  // Stops short of n because the start needs no test: it is the answer when nothing else is
  // usable. Backward from 0 in a group of 3 gives (0 + 3 - 1) % 3 = 2.
  for (std::size_t step = 1; step < n; ++step) {
    std::size_t i = previous ? (from + n - step) % n : (from + step) % n;
    if (usable(group[i])) return group[i];
  }
  return control;
}

// TRUE tells the caller that the message is done with, even when it was only dispatched here, so
// it must not be dispatched again. FALSE leaves a message for another window to the caller.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!dialog || !msg || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  HWND focus = GetFocus();
  if (focus && focus != dialog && !IsChild(dialog, focus)) focus = nullptr;
  if (filter_key(*msg)) return TRUE;  // the shell's soft keys come first
  if (msg->message == WM_KEYDOWN && handle_key(dialog, msg, focus)) return TRUE;
  if (msg->message == WM_CHAR) {
    // The characters of the dialog keys were handled as keys; controls that want them get them.
    const LRESULT code = focus ? dialog_code(focus, msg) : 0;
    const bool dialog_char = msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 0x1B;
    if (dialog_char && !(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTCHARS | DLGC_WANTTAB))) return TRUE;
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageW(item, message, wparam, lparam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int units) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) {
    if (buffer && units > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, buffer, units));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  // The same bits print differently: 0xFFFFFFFF gives -1 when signed and 4294967295 otherwise.
  std::string text = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  auto wide = ascii_to_utf16(text);
  return SetDlgItemTextW(dialog, id, wide.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  // Stays FALSE on every early return, which is how a caller tells a failure from a real 0.
  if (translated) *translated = FALSE;
  char16_t buffer[32];
  if (!GetDlgItemTextW(dialog, id, buffer, 32)) return 0;
  std::u16string_view t(buffer);
  while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  // An unsigned read leaves the minus in place, and the digit test below then rejects it.
  bool negative = is_signed && !t.empty() && t.front() == u'-';
  if (negative) t.remove_prefix(1);
  if (t.empty()) return 0;
  unsigned long long v = 0;
  for (char16_t c : t) {
    if (c < u'0' || c > u'9') return 0;
    v = v * 10 + static_cast<unsigned>(c - u'0');
    // Checked after each digit, so `v` can't overflow its 64 bits. The negative limit is one
    // higher: in a signed read -2147483648 passes and 2147483648 fails.
    if (v > (negative ? 0x80000000ull : is_signed ? 0x7FFFFFFFull : 0xFFFFFFFFull)) return 0;
  }
  if (translated) *translated = TRUE;
  // Negated in 64 bits, as 2147483648 doesn't fit an int; a `v` of 5 becomes 0xFFFFFFFB.
  return negative ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? static_cast<UINT>(SendMessageW(item, BM_GETCHECK, 0, 0)) : 0;
}

// Checks the control with the id `check` and clears the others from `first` to `last`; a `check`
// outside that range clears them all.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (first > last) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  bool any = false;
  for (HWND c : controls_of(dialog)) {
    int id = GetDlgCtrlID(c);
    if (id < first || id > last) continue;
    SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    any = true;
  }
  return any ? TRUE : FALSE;
}
