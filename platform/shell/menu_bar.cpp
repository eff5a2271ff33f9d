// The soft-key menu bar: one or two buttons along the bottom of the screen, made from a soft-key
// bar resource (captions from the string table, sub-menus from the bar's menu) or from a menu
// whose top-level items become the buttons. The soft keys (VK_TSOFT1, VK_TSOFT2) and taps press
// the buttons; a button with a sub-menu opens it above itself.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/api/shell_ui.h"
#include "platform/base/text.h"
#include "platform/shell/shell_layout.h"
#include "platform/win/key_filter.h"
#include "platform/win/menu_popup.h"
#include "platform/win/resource_modules.h"
#include "platform/win/window_data.h"

namespace platform::shell {

namespace {

// Keeps a soft-key bar's buttons in a Bar object attached to its window and turns taps and keys
// into commands or sub-menus for the parent. SHCreateMenuBar fills the Bar, creates the window and
// records it under its parent in a map for the whole process, where soft_keys and SHFindMenuBar
// look it up. Taps and soft keys meet in press. Messages that change a button's caption or state
// invalidate the window, and paint draws the new state. WM_NCDESTROY takes the bar out of the map
// and detaches its data.
struct Button {
  int command = 0;
  std::u16string text;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = BTNS_BUTTON;
  HMENU popup = nullptr;
  DWORD_PTR data = 0;
};

// What the owner asked for one key through SHCMBM_OVERRIDEKEY: mask holds the bits it has set so
// far, values their settings. A flag takes effect when it is on in both.
struct Override {
  DWORD mask = 0;
  DWORD values = 0;
};

// Held by shared_ptr: the window data has one reference and a running handler another, so a
// command that destroys the bar does not free its state under that handler.
struct Bar {
  HWND parent = nullptr;
  HMENU menu = nullptr;  // owned
  std::vector<Button> buttons;
  std::map<UINT, Override> overrides;
  // DestroyMenu takes the sub-menus along, so the popup handles that came from this menu end here
  // too. It also frees the menu when SHCreateMenuBar fails after loading it.
  ~Bar() {
    if (menu) DestroyMenu(menu);
  }
};

// The bars of the process by their parents, so the soft keys of a window find its bar.
struct Bars {
  std::mutex mutex;
  // One entry per parent: a second bar for the same parent replaces the first in the map, but the
  // first window is not destroyed.
  std::map<HWND, HWND> by_parent;
};
Bars& bars() {
  // Not deleted, so bars that go away while the process is exiting still find the mutex and the
  // map.
  static Bars* b = new Bars();
  return *b;
}

std::shared_ptr<Bar> bar_of(HWND h) { return window_data_as<Bar>(h); }

// An index counts hidden buttons as well. By command the first match wins, and buttons made from
// menu items with sub-menus share command 0, so an index tells those apart. The pointer points
// into bar.buttons and holds as long as that vector is not resized.
Button* button_by(Bar& bar, WPARAM which, bool by_index) {
  if (by_index) return which < bar.buttons.size() ? &bar.buttons[which] : nullptr;
  for (auto& b : bar.buttons)
    if (b.command == static_cast<int>(which)) return &b;
  return nullptr;
}

// Paint, press and the tap handler use this list, so a position means the same button to them.
// With three buttons and the first one hidden, the second takes the left soft key.
std::vector<const Button*> visible_buttons(const Bar& bar) {
  std::vector<const Button*> out;
  for (auto& b : bar.buttons)
    if (!(b.state & TBSTATE_HIDDEN)) out.push_back(&b);
  return out;
}

void paint(HWND h, Bar& bar) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(h, &client);
  const SIZE size{client.right, client.bottom};
  // A system colour index plus one stands for a brush in FillRect; no brush object is made or
  // freed.
  FillRect(dc, &client, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_MENU + 1)));
  RECT top{0, 0, size.cx, 1};
  FillRect(dc, &top, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNSHADOW + 1)));
  auto shown = visible_buttons(bar);
  // Buttons after the second shown one are neither drawn nor pressed, though TB_BUTTONCOUNT and
  // lookups still include them.
  const int count = std::min<int>(2, static_cast<int>(shown.size()));
  if (count == 2) {
    RECT line{size.cx / 2, 4, size.cx / 2 + 1, size.cy - 3};
    FillRect(dc, &line, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_BTNSHADOW + 1)));
  }
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < count; ++i) {
    RECT r = soft_key_label_rect(size, i, count);
    SetTextColor(dc, GetSysColor((shown[i]->state & TBSTATE_ENABLED) ? COLOR_MENUTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, shown[i]->text.c_str(), static_cast<int>(shown[i]->text.size()), &r, kSoftKeyTextFormat);
  }
  SelectObject(dc, old);
  EndPaint(h, &ps);
}

// The index is a position among the shown buttons: 0 for the left soft key, 1 for the right.
void press(HWND h, int index) {
  auto bar = bar_of(h);
  if (!bar) return;
  auto shown = visible_buttons(*bar);
  // A lone button spans the bar, its label in the middle: either soft key presses it.
  if (shown.size() == 1) index = 0;
  // With no shown button the limit is 0, so an empty bar ignores the press.
  if (index >= static_cast<int>(std::min<std::size_t>(2, shown.size()))) return;
  const Button b = *shown[index];
  // A disabled owner (a modal dialog is running over it) takes no commands.
  if (!(b.state & TBSTATE_ENABLED) || !IsWindowEnabled(bar->parent)) return;
  if (b.popup) {
    RECT r;
    GetWindowRect(h, &r);
    // The menu's bottom edge sits on the bar's top edge, so it grows upwards. The left button's
    // menu starts at the bar's left edge and the right button's ends at its right edge.
    track_popup_menu(b.popup, TPM_BOTTOMALIGN | (index == 0 ? TPM_LEFTALIGN : TPM_RIGHTALIGN),
                     index == 0 ? r.left : r.right, r.top, bar->parent, index);
    return;
  }
  // The send waits for the parent, whose handler may destroy this bar; the local reference keeps
  // the Bar alive until press returns.
  SendMessageW(bar->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(b.command), 0), reinterpret_cast<LPARAM>(h));
}

std::u16string text_of(const TBBUTTONINFOW& info) {
  if (!info.pszText) return {};
  std::u16string_view t = u16_view(info.pszText);
  return std::u16string(t.substr(0, 255));
}

LRESULT set_button_info(HWND h, Bar& bar, WPARAM which, const TBBUTTONINFOW* info) {
  if (!info || (info->cbSize != 32 && info->cbSize != sizeof(TBBUTTONINFOW))) return FALSE;
  // The button is found once, before any field changes, so a new command id set below does not
  // redirect the other fields.
  Button* b = button_by(bar, which, info->dwMask & TBIF_BYINDEX);
  if (!b) return FALSE;
  if (info->dwMask & TBIF_TEXT) b->text = text_of(*info);
  if (info->dwMask & TBIF_STATE) b->state = info->fsState;
  if (info->dwMask & TBIF_STYLE) b->style = info->fsStyle;
  if (info->dwMask & TBIF_COMMAND) b->command = info->idCommand;
  if (info->dwMask & TBIF_LPARAM) b->data = info->lParam;
  InvalidateRect(h, nullptr, TRUE);
  return TRUE;
}

LRESULT get_button_info(Bar& bar, WPARAM which, TBBUTTONINFOW* info) {
  // Failure is -1 because 0 is the index of the first button.
  if (!info || (info->cbSize != 32 && info->cbSize != sizeof(TBBUTTONINFOW))) return -1;
  const bool by_index = info->dwMask & TBIF_BYINDEX;
  Button* b = button_by(bar, which, by_index);
  if (!b) return -1;
  if (info->dwMask & TBIF_TEXT && info->pszText && info->cchText > 0) {
    // cchText includes the closing zero: with room for 8, a caption of 12 characters is cut to 7
    // and the zero.
    auto n = std::min<std::size_t>(b->text.size(), static_cast<std::size_t>(info->cchText - 1));
    std::copy_n(b->text.begin(), n, info->pszText);
    info->pszText[n] = 0;
  }
  if (info->dwMask & TBIF_STATE) info->fsState = b->state;
  if (info->dwMask & TBIF_STYLE) info->fsStyle = b->style;
  if (info->dwMask & TBIF_COMMAND) info->idCommand = b->command;
  if (info->dwMask & TBIF_LPARAM) info->lParam = b->data;
  return static_cast<LRESULT>(b - bar.buttons.data());
}

LRESULT bar_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  auto bar = bar_of(h);
  // Messages sent while the window is being created arrive before SHCreateMenuBar attaches the
  // Bar, so they get the default handling.
  if (!bar) return DefWindowProcW(h, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: paint(h, *bar); return 0;
    // Paint fills the whole client area, so erasing first would add nothing but flicker.
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONUP: {
      RECT client;
      GetClientRect(h, &client);
      const int count = std::min<int>(2, static_cast<int>(visible_buttons(*bar).size()));
      const int x = GET_X_LPARAM(lparam);
      // On a bar 240 wide, x up to 120 is the left button and 121 onwards the right one.
      press(h, count == 2 && x > client.right / 2 ? 1 : 0);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard g(bars().mutex);
      auto it = bars().by_parent.find(bar->parent);
      // Another bar may have taken this parent's entry since; erasing without the check would lose
      // that newer bar.
      if (it != bars().by_parent.end() && it->second == h) bars().by_parent.erase(it);
      // Drops the window's reference. The local one outlives the lock, so the menu is not
      // destroyed while the mutex is held.
      set_window_data(h, nullptr);
      return 0;
    }
    case TB_SETBUTTONINFOW: return set_button_info(h, *bar, wparam, reinterpret_cast<const TBBUTTONINFOW*>(lparam));
    case TB_GETBUTTONINFOW: return get_button_info(*bar, wparam, reinterpret_cast<TBBUTTONINFOW*>(lparam));
    case TB_ENABLEBUTTON:
    case TB_HIDEBUTTON: {
      Button* b = button_by(*bar, wparam, false);
      if (!b) return FALSE;
      const BYTE bit = message == TB_ENABLEBUTTON ? TBSTATE_ENABLED : TBSTATE_HIDDEN;
      // Changes one bit and leaves the others, so a button hidden while disabled is still disabled
      // when shown again.
      if (LOWORD(lparam)) b->state |= bit; else b->state &= static_cast<BYTE>(~bit);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TB_ISBUTTONENABLED: {
      Button* b = button_by(*bar, wparam, false);
      return b && (b->state & TBSTATE_ENABLED);
    }
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(bar->buttons.size());
    // The Bar keeps ownership; a caller that destroyed this menu would leave the buttons with dead
    // sub-menu handles.
    case SHCMBM_GETMENU: return reinterpret_cast<LRESULT>(bar->menu);
    case SHCMBM_GETSUBMENU: {
      // The command id comes in lParam here, but in wParam for SHCMBM_SETSUBMENU.
      Button* b = button_by(*bar, static_cast<WPARAM>(lparam), false);
      return b ? reinterpret_cast<LRESULT>(b->popup) : 0;
    }
    case SHCMBM_SETSUBMENU: {
      Button* b = button_by(*bar, wparam, false);
      if (!b) return 0;
      HMENU old = b->popup;
      b->popup = reinterpret_cast<HMENU>(lparam);
      // The replaced sub-menu is handed back, not destroyed.
      return reinterpret_cast<LRESULT>(old);
    }
    case SHCMBM_OVERRIDEKEY: {
      Override& o = bar->overrides[static_cast<UINT>(wparam)];
      const DWORD mask = LOWORD(lparam), values = HIWORD(lparam);
      o.mask |= mask;
      // Bits outside the mask keep their earlier setting: with values 1, a call with mask 2 and
      // values 2 gives 3, and a later one with mask 1 and values 0 gives 2.
      o.values = (o.values & ~mask) | (values & mask);
      return TRUE;
    }
    default: return DefWindowProcW(h, message, wparam, lparam);
  }
}

// The static makes registration happen once, on first use, even with several threads. If it fails,
// the name is returned all the same and creating the window fails.
const char16_t* bar_class() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = bar_proc;
    wc.lpszClassName = u"SoftKeyBar";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return u"SoftKeyBar";
}

HWND bar_for_window(HWND h) {
  // The bar of the window or of a window it lies in. Not its owner's: soft keys pressed in a
  // dialog or message box never reach the bar of the window below it.
  for (int depth = 0; h && depth < 16; ++depth) {
    {
      // The lock covers one lookup and is released before the climb. A hidden bar is passed over
      // and the search goes on with the parent.
      std::lock_guard g(bars().mutex);
      auto it = bars().by_parent.find(h);
      if (it != bars().by_parent.end() && IsWindowVisible(it->second)) return it->second;
    }
    // Only a child climbs: a top-level window's parent is its owner.
    h = (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr;
  }
  return nullptr;
}

// The soft keys press the buttons of the focus window's bar; an overridden key goes to the
// bar's owner as WM_HOTKEY.
bool soft_keys(const MSG& m) {
  const UINT vk = static_cast<UINT>(m.wParam);
  if (vk != VK_TSOFT1 && vk != VK_TSOFT2 && vk != VK_TBACK) return false;
  HWND bar = bar_for_window(m.hwnd);
  if (!bar) return false;
  auto state = bar_of(bar);
  // The bar can be destroyed after bar_for_window has let go of the lock, so its state is checked
  // again.
  if (!state) return false;
  const bool up = m.message == WM_KEYUP;
  if (vk == VK_TBACK) {
    auto it = state->overrides.find(VK_TBACK);
    // Without an override the Back key is not taken.
    if (it == state->overrides.end()) return false;
    const Override o = it->second;
    if ((o.mask & SHMBOF_NOTIFY) && (o.values & SHMBOF_NOTIFY))
      PostMessageW(state->parent, WM_HOTKEY, 0, MAKELPARAM(static_cast<WORD>(up ? MOD_KEYUP : 0), static_cast<WORD>(vk)));
    // Independent of the notification above: an owner can be told of the key and still leave its
    // default action in place.
    return (o.mask & SHMBOF_NODEFAULT) && (o.values & SHMBOF_NODEFAULT);
  }
  // The press happens on release, but true is returned for the key going down as well, so both
  // halves are treated alike.
  if (up) press(bar, vk == VK_TSOFT1 ? 0 : 1);
  return true;
}

// Reads little-endian words: an 8-byte header with 1, the menu id and the button count, then for
// each button 10 bytes and its inline caption. Two buttons without inline captions need 8 + 2 * 10
// = 28 bytes. Data that ends early gives nullopt; a menu loaded by then stays in `menu` for the
// caller to free.
std::optional<std::vector<Button>> buttons_from_bar_resource(HINSTANCE instance, UINT id, HMENU& menu) {
  auto data = res::data_of(instance, res::Key{0, res::kSoftKeyBarType}, res::Key{id, {}});
  if (data.size() < 8) return std::nullopt;
  auto u16 = [&](std::size_t at) { return static_cast<WORD>(data[at] | (data[at + 1] << 8)); };
  if (u16(0) != 1) return std::nullopt;
  const WORD menu_id = u16(2), count = u16(4);
  if (menu_id) menu = LoadMenuW(instance, MAKEINTRESOURCEW(menu_id));
  std::vector<Button> out;
  std::size_t at = 8;
  for (WORD i = 0; i < count; ++i) {
    if (at + 10 > data.size()) return std::nullopt;
    Button b;
    b.command = u16(at);
    if (u16(at + 2) & 1) b.state = 0;
    const WORD caption = u16(at + 4), popup = u16(at + 6), length = u16(at + 8);
    at += 10;
    // The length counts 16-bit characters: a caption of 4 starting at byte 18 needs 26 bytes of
    // data.
    if (at + 2u * length > data.size()) return std::nullopt;
    for (WORD c = 0; c < length; ++c) b.text.push_back(static_cast<char16_t>(u16(at + 2u * c)));
    at += 2u * length;
    // A string table id replaces the inline caption, even with an empty text when the string
    // cannot be loaded.
    if (caption) {
      char16_t text[256];
      int n = LoadStringW(instance, caption, text, 256);
      b.text.assign(text, static_cast<std::size_t>(std::max(n, 0)));
    }
    // 0xFFFF marks a button without a sub-menu; other values are positions in the bar's menu. With
    // no menu loaded the button sends its command instead.
    if (popup != 0xFFFF && menu) b.popup = GetSubMenu(menu, popup);
    b.style = BTNS_AUTOSIZE;
    out.push_back(std::move(b));
  }
  return out;
}

// With SHCMBF_HMENU the menu's top-level items are the buttons.
std::optional<std::vector<Button>> buttons_from_menu(HINSTANCE instance, UINT id, HMENU& menu) {
  menu = LoadMenuW(instance, MAKEINTRESOURCEW(static_cast<WORD>(id)));
  if (!menu) return std::nullopt;
  std::vector<Button> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    Button b;
    char16_t text[256];
    GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
    b.text = text;
    b.popup = GetSubMenu(menu, i);
    // GetMenuItemID gives -1 for an item that opens a sub-menu, so 0 is stored instead.
    b.command = b.popup ? 0 : static_cast<int>(GetMenuItemID(menu, i));
    // State 0 is disabled but not hidden: the button is drawn grey and keeps its place.
    if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) b.state = 0;
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

}  // namespace platform::shell

using namespace platform;
using namespace platform::shell;

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || (info->cbSize != 36 && info->cbSize != sizeof(SHMENUBARINFO)) || !IsWindow(info->hwndParent))
    return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  // Cleared first, so the failures below leave no stale handle in the caller's structure.
  info->hwndMB = nullptr;
  auto bar = std::make_shared<Bar>();
  bar->parent = info->hwndParent;
  if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    auto buttons = (info->dwFlags & SHCMBF_HMENU) ? buttons_from_menu(info->hInstRes, info->nToolBarId, bar->menu)
                                                  : buttons_from_bar_resource(info->hInstRes, info->nToolBarId, bar->menu);
    // Returning here releases the Bar, which destroys a menu the reader had already loaded.
    if (!buttons) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), FALSE;
    bar->buttons = std::move(*buttons);
  }
  // Installed once per process: soft_keys finds the right bar through the map, so one filter
  // serves them all.
  static const bool filter_installed = [] {
    set_key_filter(soft_keys);
    return true;
  }();
  (void)filter_installed;
  const int height = menubar_height();
  const int width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  // The bar never takes activation: a tap on it leaves the keys with the window it serves.
  HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, bar_class(), u"", WS_POPUP, 0, screen_height - height,
                           width, height, info->hwndParent, nullptr, info->hInstRes, nullptr);
  if (!h) return FALSE;
  // Attached before the bar enters the map or is shown, so a key or the first paint finds its
  // buttons.
  set_window_data(h, bar);
  {
    std::lock_guard g(bars().mutex);
    bars().by_parent[info->hwndParent] = h;
  }
  // A bar created hidden is still in the map: SHFindMenuBar returns it, while the soft keys pass
  // it by until it is visible.
  if (!(info->dwFlags & SHCMBF_HIDDEN)) ShowWindow(h, SW_SHOWNOACTIVATE);
  info->hwndMB = h;
  return TRUE;
}

// Matches the given window exactly, without climbing to parents as bar_for_window does; null when
// it has no bar.
HWND SHFindMenuBar(HWND window) {
  std::lock_guard g(bars().mutex);
  auto it = bars().by_parent.find(window);
  return it == bars().by_parent.end() ? nullptr : it->second;
}

// Does the work of TB_ENABLEBUTTON but also takes an index, in which hidden buttons count. A
// window without a Bar or an unknown button gives E_INVALIDARG.
HRESULT SHEnableSoftkey(HWND bar_window, UINT id, BOOL by_index, BOOL enable) {
  auto bar = bar_of(bar_window);
  if (!bar) return E_INVALIDARG;
  Button* b = button_by(*bar, id, by_index);
  if (!b) return E_INVALIDARG;
  if (enable) b->state |= TBSTATE_ENABLED; else b->state &= static_cast<BYTE>(~TBSTATE_ENABLED);
  InvalidateRect(bar_window, nullptr, TRUE);
  return S_OK;
}
