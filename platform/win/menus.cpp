// Menus: items in a table of menus (handles are never reused), loaded from resources or made by
// the program, and the pop-up window that TrackPopupMenuEx runs.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/win/resource_modules.h"
#include "platform/win/menu_popup.h"
#include "platform/win/window_data.h"

namespace platform {

namespace {

// MF_POPUP decides which field names the item: with it `popup` counts and insertion leaves `id` at
// 0, without it `id` is the command.
struct Item {
  UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
  UINT id = 0;
  std::u16string text;
  HMENU popup = nullptr;
};

struct Menu {
  std::vector<Item> items;
};

struct Menus {
  // Recursive because the functions that hold it call find_menu, which locks it again.
  std::recursive_mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<Menu>> by_handle;
  std::uintptr_t next = 0x5300000;
};

// Allocated once and never freed, so menu calls made while static objects are being destroyed
// still find the table.
Menus& menus() {
  static Menus* m = new Menus();
  return *m;
}

HMENU add_menu() {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  auto h = (t.next += 4);
  t.by_handle[h] = std::make_shared<Menu>();
  return reinterpret_cast<HMENU>(h);
}

// Gives null for an unknown handle and leaves the error code to the caller. The shared pointer
// keeps the Menu alive if the handle is destroyed meanwhile, but its items may only be touched
// under the lock.
std::shared_ptr<Menu> find_menu(HMENU h) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  auto it = t.by_handle.find(reinterpret_cast<std::uintptr_t>(h));
  return it == t.by_handle.end() ? nullptr : it->second;
}

// The item by position, or by command anywhere in the menu and its sub-menus. Call with the lock.
Item* locate(HMENU h, UINT which, UINT flags, int depth = 0) {
  // The result points into a menu's item vector. It stays good only while the caller holds the
  // lock and inserts or erases nothing there.
  auto m = find_menu(h);
  // SetMenuItemInfoW can attach a menu beneath itself, so the depth limit is what ends a search
  // through such a loop.
  if (!m || depth > 8) return nullptr;
  // A position counts in this menu alone; sub-menus are searched for commands only.
  if (flags & MF_BYPOSITION) return which < m->items.size() ? &m->items[which] : nullptr;
  for (auto& item : m->items) {
    // Depth first, so of duplicate ids the first in display order is found. A sub-menu item never
    // matches by its own id, only through its contents.
    if (!(item.flags & MF_POPUP) && !(item.flags & MF_SEPARATOR) && item.id == which) return &item;
    if (item.flags & MF_POPUP)
      if (Item* inner = locate(item.popup, which, flags, depth + 1)) return inner;
  }
  return nullptr;
}

// Reads the items of one level of a menu template; false on damaged data.
bool read_level(std::span<const std::uint8_t> data, std::size_t& at, HMENU into, int depth) {
  // Bounds the recursion, since the nesting comes from the data.
  if (depth > 8) return false;
  // Reads a little-endian word and moves `at` past it: bytes 34 12 give 0x1234. `at` is shared by
  // all levels, so a parent goes on where its sub-menu's items ended.
  auto u16 = [&](WORD& v) {
    if (at + 2 > data.size()) return false;
    v = static_cast<WORD>(data[at] | (data[at + 1] << 8));
    at += 2;
    return true;
  };
  for (;;) {
    WORD flags = 0, id = 0;
    if (!u16(flags)) return false;
    // A sub-menu entry has no id word; its text follows the flags directly. Reading an id here
    // would shift everything after it by two bytes.
    if (!(flags & MF_POPUP) && !u16(id)) return false;
    std::u16string text;
    for (;;) {
      WORD c;
      if (!u16(c)) return false;
      if (!c) break;
      text.push_back(static_cast<char16_t>(c));
    }
    // Drops the template's own bits, such as the end mark tested below, so they don't end up in
    // the stored item flags.
    const UINT item_flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR);
    if (flags & MF_POPUP) {
      HMENU sub = add_menu();
      // The sub-menu's items come right after its text, so they must be read before the next item
      // of this level.
      if (!read_level(data, at, sub, depth + 1)) return false;
      AppendMenuW(into, MF_POPUP | item_flags, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else if ((flags & MF_SEPARATOR) || (id == 0 && text.empty())) {
      // Templates also write a separator as an item with id 0 and no text.
      AppendMenuW(into, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(into, item_flags, id, text.c_str());
    }
    // Tested after the append, so the marked item itself is kept. A level has no count: without
    // this mark the reading runs on until the data ends and fails.
    if (flags & 0x80) return true;  // the last item of its level
  }
}

// ---- the pop-up window ----

struct PopupState {
  // Painting looks the items up by this handle each time, so a text or state changed while the
  // pop-up is open shows at the next repaint.
  HMENU menu = nullptr;
  // Index of the highlighted item, -1 for none.
  int selected = -1;
  int item_height = 16;
  int text_left = 6;    // wider when an item carries a check mark
  bool arrows = false;  // some item opens a sub-menu
};

constexpr int kPopupMargin = 6;
constexpr int kCheckColumn = 12;
constexpr int kArrowColumn = 10;

// A copy taken under the lock, so measuring, painting and the message loop can work without
// holding it. An unknown handle gives an empty list.
std::vector<Item> items_of(HMENU h) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  auto m = find_menu(h);
  return m ? m->items : std::vector<Item>();
}

bool greyed(const Item& i) { return (i.flags & (MF_GRAYED | MF_DISABLED)) != 0; }
// Items the keys and taps can land on: commands and sub-menus that are not greyed.
bool selectable(const Item& i) { return !(i.flags & MF_SEPARATOR) && !greyed(i); }

// Windows takes a system colour index plus one as a brush handle; the one keeps colour 0 from
// looking like a null handle.
HBRUSH system_brush(int index) { return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index + 1)); }

// A check mark in the check column of `r`, in the text colour.
void draw_check(HDC dc, const RECT& r, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  // With r.left 0 and mid 10 the stroke runs (3,10), (5,12), (10,7); the second pass repeats it
  // one pixel lower to thicken it.
  const int x = r.left + 3, mid = (r.top + r.bottom) / 2;
  for (int thick = 0; thick < 2; ++thick) {
    MoveToEx(dc, x, mid + thick, nullptr);
    LineTo(dc, x + 2, mid + 2 + thick);
    LineTo(dc, x + 7, mid - 3 + thick);
  }
  // The pen has to leave the DC before it is deleted, as GDI objects must not be deleted while
  // selected.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The arrow of an item that opens a sub-menu, at the right of `r`.
void draw_arrow(HDC dc, const RECT& r, COLORREF colour) {
  const int x = r.right - kArrowColumn + 2, mid = (r.top + r.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    // Four columns one pixel wide and 7, 5, 3 and 1 pixels high, centred on mid, make a triangle
    // pointing right.
    RECT bar{x + i, mid - 3 + i, x + i + 1, mid + 4 - i};
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(dc, &bar, b);
    DeleteObject(b);
  }
}

void paint_popup(HWND h, PopupState& s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(h, &client);
  FillRect(dc, &client, system_brush(COLOR_MENU));
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  auto items = items_of(s.menu);
  for (int i = 0; i < static_cast<int>(items.size()); ++i) {
    RECT r{0, i * s.item_height, client.right, (i + 1) * s.item_height};
    if (items[i].flags & MF_SEPARATOR) {
      RECT line{2, r.top + s.item_height / 2, client.right - 2, r.top + s.item_height / 2 + 1};
      FillRect(dc, &line, system_brush(COLOR_BTNSHADOW));
      continue;
    }
    const bool chosen = i == s.selected;
    if (chosen) FillRect(dc, &r, system_brush(COLOR_HIGHLIGHT));
    // Grey wins over the highlight colour: an item can be greyed after it was selected, because
    // the items are read afresh here.
    const COLORREF colour = GetSysColor(greyed(items[i]) ? COLOR_GRAYTEXT : chosen ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    SetTextColor(dc, colour);
    if (items[i].flags & MF_CHECKED) draw_check(dc, r, colour);
    if (items[i].flags & MF_POPUP) draw_arrow(dc, r, colour);
    RECT text = r;
    text.left += s.text_left;
    if (s.arrows) text.right -= kArrowColumn;
    DrawTextW(dc, items[i].text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  }
  SelectObject(dc, old_font);
  EndPaint(h, &ps);
}

LRESULT popup_proc(HWND h, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null for messages that arrive while the window is being created, since run_popup attaches the
  // state after that; they get default handling.
  auto s = window_data_as<PopupState>(h);
  if (message == WM_PAINT && s) {
    paint_popup(h, *s);
    return 0;
  }
  // Reports the background as erased; paint_popup fills the whole client area itself, so erasing
  // first would only flicker.
  if (message == WM_ERASEBKGND) return 1;
  return DefWindowProcW(h, message, wparam, lparam);
}

const char16_t* popup_class() {
  // The static makes registration happen once, when the first pop-up opens.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = popup_proc;
    wc.lpszClassName = u"MenuPopup";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return u"MenuPopup";
}

// Steps from the selection in `direction`, wrapping round and skipping what can't be selected.
// With 4 items and nothing selected, down starts at (-1 + 1 + 8) % 4 = 0 and up at (0 - 1 + 8) % 4
// = 3. Adding 2 * n keeps the left side of % from going negative. If nothing is selectable the
// selection stays as it was.
void move_selection(HWND h, PopupState& s, const std::vector<Item>& items, int direction) {
  const int n = static_cast<int>(items.size());
  for (int step = 1; step <= n; ++step) {
    int i = ((s.selected < 0 ? (direction > 0 ? -1 : 0) : s.selected) + direction * step + 2 * n) % n;
    if (selectable(items[static_cast<std::size_t>(i)])) {
      s.selected = i;
      InvalidateRect(h, nullptr, TRUE);
      return;
    }
  }
}

// How one pop-up (and the sub-menus opened from it) ended.
struct Outcome {
  UINT chosen = 0;     // the command chosen, 0 for none
  bool close_all = false;  // the whole menu closes (a choice, a soft key, a tap elsewhere)
};

Outcome run_popup(HMENU menu, UINT flags, int x, int y, HWND owner, int position, HWND parent_popup, int depth);

// Opens the sub-menu of item `index` beside the pop-up `h`.
Outcome open_sub_menu(HWND h, PopupState& s, const Item& item, int index, UINT flags, HWND owner, int depth) {
  RECT r;
  GetWindowRect(h, &r);
  // The position given is already the sub-menu's top left corner, so the alignment flags meant for
  // the first pop-up must not shift it again. Item 3 at height 19 opens 57 pixels below the
  // parent's top, overlapping its right edge by 2.
  return run_popup(item.popup, flags & ~(TPM_RIGHTALIGN | TPM_CENTERALIGN | TPM_BOTTOMALIGN | TPM_VCENTERALIGN),
                   r.right - 2, r.top + index * s.item_height, owner, index, h, depth + 1);
}

Outcome run_popup(HMENU menu, UINT flags, int x, int y, HWND owner, int position, HWND parent_popup, int depth) {
  // The depth limit also stops a menu that contains itself from opening without end.
  if (depth > 8 || !find_menu(menu)) return {};
  // The owner sets the items' states, texts and presence before anything is measured or drawn.
  SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(static_cast<WORD>(position), 0));
  // Taken after the owner's handler has run, and used for measuring and choosing until the pop-up
  // closes. That handler may have emptied or destroyed the menu, or destroyed the owner, so both
  // are checked again.
  auto items = items_of(menu);
  if (items.empty() || !IsWindow(owner)) return {};
  auto state = std::make_shared<PopupState>();
  state->menu = menu;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // Six pixels of space around the text: a font height of 13 gives rows of 19.
  state->item_height = tm.tmHeight + 6;
  bool checks = false;
  int widest = 0;
  for (auto& i : items) {
    SIZE sz{0, 0};
    GetTextExtentPoint32W(dc, i.text.c_str(), static_cast<int>(i.text.size()), &sz);
    widest = std::max<int>(widest, sz.cx);
    checks = checks || (i.flags & MF_CHECKED);
    state->arrows = state->arrows || (i.flags & MF_POPUP);
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // With a checked item, no arrows and a widest text of 50, text_left is 18 and the width below is
  // 50 + 18 + 6 + 2 = 76.
  state->text_left = kPopupMargin + (checks ? kCheckColumn : 0);
  // The items and the border around them.
  const int width = std::max(40, widest + state->text_left + kPopupMargin + (state->arrows ? kArrowColumn : 0)) + 2;
  const int height = state->item_height * static_cast<int>(items.size()) + 2;
  // Turns the anchor point into the top left corner; without an alignment flag x and y are that
  // corner already.
  if (flags & TPM_RIGHTALIGN) x -= width;
  else if (flags & TPM_CENTERALIGN) x -= width / 2;
  if (flags & TPM_BOTTOMALIGN) y -= height;
  else if (flags & TPM_VCENTERALIGN) y -= height / 2;
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  if (parent_popup && x + width > cx) {
    // No room at the right of the parent: the sub-menu opens at its left.
    RECT pr;
    GetWindowRect(parent_popup, &pr);
    // Mirrors the two-pixel overlap that open_sub_menu uses at the right side.
    x = pr.left + 2 - width;
  }
  // On a screen 240 wide a pop-up of width 76 asked for at 200 moves to 164. The inner max keeps
  // the upper bound from falling below 0, which std::clamp doesn't allow; a pop-up larger than the
  // screen starts at 0.
  x = std::clamp(x, 0, std::max(0, cx - width));
  y = std::clamp(y, 0, std::max(0, cy - height));
  // It runs its own loop for the keys; a tap on it leaves the owner active.
  HWND popup = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, popup_class(), u"", WS_POPUP | WS_BORDER, x, y, width,
                               height, owner, nullptr, nullptr, nullptr);
  if (!popup) return {};
  // Must come before the window is shown, because UpdateWindow paints at once and popup_proc draws
  // nothing without the state.
  set_window_data(popup, state);
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  UpdateWindow(popup);

  // A sub-menu opens with its first item chosen, so Enter works on it at once.
  if (parent_popup) move_selection(popup, *state, items, 1);

  Outcome out;
  bool done = false;
  auto item_at = [&](int index) -> const Item* {
    return index >= 0 && index < static_cast<int>(items.size()) ? &items[static_cast<std::size_t>(index)] : nullptr;
  };
  // Chooses the selected item: a command ends the menu, a sub-menu opens.
  auto activate = [&]() {
    const Item* item = item_at(state->selected);
    // A greyed item, a separator or no selection leaves the menu open.
    if (!item || !selectable(*item)) return;
    if (item->flags & MF_POPUP) {
      // Runs the sub-menu's own message loop inside this call; this pop-up's loop waits until it
      // returns.
      Outcome sub = open_sub_menu(popup, *state, *item, state->selected, flags, owner, depth);
      // A choice made below is handed up unchanged, so each level ends in turn and the command
      // reaches track_popup_menu. Otherwise this pop-up carries on.
      if (sub.close_all) {
        out = sub;
        done = true;
      }
      InvalidateRect(popup, nullptr, TRUE);
      return;
    }
    out.chosen = item->id;
    out.close_all = true;
    done = true;
  };
  MSG m;
  // Messages dispatched below can destroy the pop-up or its owner, so both are checked before
  // waiting for the next one.
  while (!done && IsWindow(popup) && IsWindow(owner)) {
    BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got <= 0) {
      // This loop has swallowed WM_QUIT, so it is posted again for the program's own loop, with
      // the same exit code. Closing all levels lets that loop get to it.
      if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));
      out.close_all = true;
      break;
    }
    // Key presses end here untranslated and undispatched, so no window gets them and they produce
    // no WM_CHAR.
    if (m.message == WM_KEYDOWN) {
      switch (m.wParam) {
        case VK_UP: move_selection(popup, *state, items, -1); break;
        case VK_DOWN: move_selection(popup, *state, items, 1); break;
        case VK_RIGHT: {
          const Item* item = item_at(state->selected);
          // Right opens sub-menus only; without this test it would also run a command.
          if (item && (item->flags & MF_POPUP)) activate();
          break;
        }
        case VK_RETURN: activate(); break;
        case VK_F1:
        case VK_F2:
          // A soft key chooses what is selected, or closes the whole menu.
          if (const Item* item = item_at(state->selected); item && !(item->flags & MF_POPUP)) activate();
          // Still not done means no command was run: nothing usable was selected, or the selected
          // item opens a sub-menu.
          if (!done) {
            out.close_all = true;
            done = true;
          }
          break;
        case VK_ESCAPE:
        // close_all stays false, so a parent's loop goes on; for the first pop-up it means closing
        // with nothing chosen.
        case VK_LEFT: done = true; break;  // a sub-menu closes back to its parent
        default: break;
      }
      continue;
    }
    // Dropped so the owner doesn't see the release of a key whose press the menu took.
    if (m.message == WM_KEYUP || m.message == WM_CHAR) continue;
    if (m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP) {
      // Taps outside are not dispatched, so the tap that closes the menu does nothing else. A
      // release outside is ignored, which lets a menu opened on a press survive the lifting of the
      // pen.
      if (m.hwnd != popup) {
        if (m.message == WM_LBUTTONDOWN) {
          // A tap on the parent pop-up closes this sub-menu only; anywhere else, the whole menu.
          done = true;
          out.close_all = m.hwnd != parent_popup;
        }
        continue;
      }
      // The y is relative to the client area, whose rows start at 0: y 40 with rows of 19 is item
      // 2.
      int index = GET_Y_LPARAM(m.lParam) / state->item_height;
      const Item* item = item_at(index);
      if (item && selectable(*item)) {
        state->selected = index;
        InvalidateRect(popup, nullptr, TRUE);
        // The press only highlights and the release chooses, taking the item under the release
        // even if the press was on another.
        if (m.message == WM_LBUTTONUP) activate();
      }
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // The pop-up may be gone already, since destroying the owner destroys the windows it owns.
  if (IsWindow(popup)) DestroyWindow(popup);
  // Without an owner there is nothing for the parent pop-ups to serve, so they close too.
  if (!IsWindow(owner)) out.close_all = true;
  return out;
}

}  // namespace

}  // namespace platform

using namespace platform;

HMENU CreateMenu() { return add_menu(); }
HMENU CreatePopupMenu() { return add_menu(); }

// Destroys the sub-menus as well. The handle leaves the table before its sub-menus are visited, so
// a menu that contains itself is not found a second time and the recursion ends. A sub-menu
// already destroyed doesn't change the result.
BOOL DestroyMenu(HMENU h) {
  std::vector<HMENU> subs;
  {
    auto& t = menus();
    std::lock_guard g(t.mutex);
    auto it = t.by_handle.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.by_handle.end()) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    for (auto& item : it->second->items)
      if (item.flags & MF_POPUP) subs.push_back(item.popup);
    t.by_handle.erase(it);
  }
  for (HMENU sub : subs) DestroyMenu(sub);
  return TRUE;
}

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto data = res::data_of(instance, res::Key{res::kMenu, {}}, res::key_from(name));
  if (data.size() < 4) return nullptr;
  std::size_t at = 4;  // version and header size
  HMENU menu = add_menu();
  if (!read_level(data, at, menu, 0)) {
    DestroyMenu(menu);
    // Set after DestroyMenu, which can set an error of its own.
    return SetLastError(ERROR_INVALID_DATA), nullptr;
  }
  return menu;
}

BOOL InsertMenuW(HMENU h, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  auto m = find_menu(h);
  if (!m) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  Item item;
  // Keeps the bits that describe the item and drops those that describe the call, such as
  // MF_BYPOSITION.
  item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) {
    // For a sub-menu the id argument carries its handle, which must already be in the table.
    item.popup = reinterpret_cast<HMENU>(id);
    if (!find_menu(item.popup)) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  } else {
    item.id = static_cast<UINT>(id);
  }
  if (text && !(flags & MF_SEPARATOR)) item.text = u16_view(text);
  std::size_t at = m->items.size();
  // A position of -1 appends whatever the flags say; AppendMenuW relies on this.
  if (position != static_cast<UINT>(-1)) {
    if (flags & MF_BYPOSITION) {
      at = std::min<std::size_t>(position, m->items.size());
    } else {
      // Inserts before the item with that command, looking in this menu and not in its sub-menus.
      // With ids 10, 20, 30 and position 20, `at` becomes 1. Without a match the new item goes to
      // the end.
      for (std::size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].id == position && !(m->items[i].flags & MF_POPUP)) at = i;
    }
  }
  m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

BOOL AppendMenuW(HMENU h, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(h, static_cast<UINT>(-1), flags & ~MF_BYPOSITION, id, text);
}

// By command this searches the given menu alone, unlike locate, and passes over sub-menu items,
// which can be removed only by position.
BOOL DeleteMenu(HMENU h, UINT position, UINT flags) {
  HMENU sub = nullptr;
  {
    auto& t = menus();
    std::lock_guard g(t.mutex);
    auto m = find_menu(h);
    if (!m) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    auto it = m->items.end();
    if (flags & MF_BYPOSITION) {
      if (position < m->items.size()) it = m->items.begin() + position;
    } else {
      it = std::find_if(m->items.begin(), m->items.end(),
                        [&](const Item& i) { return !(i.flags & MF_POPUP) && i.id == position; });
    }
    if (it == m->items.end()) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // Read before the erase, which invalidates the iterator.
    if (it->flags & MF_POPUP) sub = it->popup;
    m->items.erase(it);
  }
  if (sub) DestroyMenu(sub);
  return TRUE;
}

HMENU GetSubMenu(HMENU h, int position) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  auto m = find_menu(h);
  if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  const Item& i = m->items[static_cast<std::size_t>(position)];
  return (i.flags & MF_POPUP) ? i.popup : nullptr;
}

int GetMenuItemCount(HMENU h) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  auto m = find_menu(h);
  return m ? static_cast<int>(m->items.size()) : (SetLastError(ERROR_INVALID_HANDLE), -1);
}

// Gives -1 both for a position that doesn't exist and for an item that opens a sub-menu.
UINT GetMenuItemID(HMENU h, int position) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  Item* i = position < 0 ? nullptr : locate(h, static_cast<UINT>(position), MF_BYPOSITION);
  if (!i) return static_cast<UINT>(-1);
  return (i->flags & MF_POPUP) ? static_cast<UINT>(-1) : i->id;
}

// Returns the previous grey and disabled bits. 0 means the item was enabled, so a missing item is
// told apart by -1. MF_BYCOMMAND is 0, so flags without MF_BYPOSITION search by command, sub-menus
// included.
DWORD EnableMenuItem(HMENU h, UINT which, UINT flags) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  Item* i = locate(h, which, flags);
  if (!i) return static_cast<DWORD>(-1);
  DWORD old = i->flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together: MF_ENABLED, which is 0, clears them and leaves the check mark
  // alone.
  i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU h, UINT which, UINT flags) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  Item* i = locate(h, which, flags);
  if (!i) return static_cast<DWORD>(-1);
  DWORD old = i->flags & MF_CHECKED;
  // MF_UNCHECKED is 0, so passing it clears the mark.
  i->flags = (i->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

UINT GetMenuState(HMENU h, UINT which, UINT flags) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  Item* i = locate(h, which, flags);
  return i ? i->flags : static_cast<UINT>(-1);
}

int GetMenuStringW(HMENU h, UINT which, LPWSTR buffer, int units, UINT flags) {
  auto& t = menus();
  std::lock_guard g(t.mutex);
  Item* i = locate(h, which, flags);
  if (!i) return 0;
  // Without a usable buffer the answer is the full length, without the terminator.
  if (!buffer || units <= 0) return static_cast<int>(i->text.size());
  // `units` counts the terminator: a text of 10 with 5 units copies 4 characters and returns 4.
  auto n = std::min<std::size_t>(i->text.size(), static_cast<std::size_t>(units - 1));
  std::copy_n(i->text.begin(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

namespace platform {

UINT track_popup_menu(HMENU menu, UINT flags, int x, int y, HWND window, int position) {
  if (!find_menu(menu) || !IsWindow(window)) return SetLastError(ERROR_INVALID_PARAMETER), 0;
  Outcome out = run_popup(menu, flags, x, y, window, position, nullptr, 0);
  // Posted rather than sent, so the owner handles the command from its message queue, after the
  // pop-ups are gone. With TPM_RETURNCMD the caller learns the choice from the result alone.
  if (out.chosen && !(flags & TPM_RETURNCMD) && !(flags & TPM_NONOTIFY))
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(out.chosen), 0), 0);
  return out.chosen;
}

}  // namespace platform

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND window, TPMPARAMS*) {
  // Checked here as well because track_popup_menu returns 0 both for bad arguments and for no
  // choice, and only the first is a failure.
  if (!find_menu(menu) || !IsWindow(window)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  const UINT chosen = track_popup_menu(menu, flags, x, y, window, 0);
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  return TRUE;
}

namespace {

// The phone's record is 44 bytes; anything shorter is not whole.
constexpr UINT kItemInfoSize = 44;

}  // namespace

BOOL SetMenuItemInfoW(HMENU h, UINT which, BOOL by_position, const MENUITEMINFOW* info) {
  if (!info || info->cbSize < kItemInfoSize) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  auto& t = menus();
  std::lock_guard g(t.mutex);
  if (!find_menu(h)) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  // Tested before anything is changed, so a bad sub-menu handle leaves the item as it was.
  if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !find_menu(info->hSubMenu))
    return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  Item* i = locate(h, which, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!i) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (info->fMask & MIIM_STATE) {
    // The state is replaced as a whole: an fState of 0 enables the item and removes its check
    // mark.
    i->flags &= ~(MF_GRAYED | MF_DISABLED | MF_CHECKED);
    if (info->fState & MFS_GRAYED) i->flags |= MF_GRAYED | MF_DISABLED;
    if (info->fState & MFS_CHECKED) i->flags |= MF_CHECKED;
  }
  if (info->fMask & MIIM_ID) i->id = info->wID;
  if (info->fMask & MIIM_SUBMENU) {
    i->popup = info->hSubMenu;
    // A null handle turns the item back into a plain command. The sub-menu it had is not destroyed
    // and keeps its handle.
    i->flags = info->hSubMenu ? (i->flags | MF_POPUP) : (i->flags & ~MF_POPUP);
  }
  if (info->fMask & MIIM_TYPE) {
    if (info->fType & MFT_SEPARATOR) {
      i->flags |= MF_SEPARATOR;
      i->text.clear();
    } else {
      i->flags &= ~MF_SEPARATOR;
      // Without a text pointer the item's text becomes empty.
      i->text = info->dwTypeData ? std::u16string(u16_view(info->dwTypeData)) : std::u16string();
    }
  }
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU h, UINT which, BOOL by_position, MENUITEMINFOW* info) {
  if (!info || info->cbSize < kItemInfoSize) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  auto& t = menus();
  std::lock_guard g(t.mutex);
  if (!find_menu(h)) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  Item* i = locate(h, which, by_position ? MF_BYPOSITION : MF_BYCOMMAND);
  if (!i) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  if (info->fMask & MIIM_STATE)
    info->fState = ((i->flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0) | ((i->flags & MF_CHECKED) ? MFS_CHECKED : 0);
  if (info->fMask & MIIM_ID) info->wID = i->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = (i->flags & MF_POPUP) ? i->popup : nullptr;
  if (info->fMask & MIIM_TYPE) {
    info->fType = (i->flags & MF_SEPARATOR) ? MFT_SEPARATOR : MFT_STRING;
    // `cch` goes in as the buffer's size with the terminator and comes out as the full text
    // length. A text of 10 with cch 5 copies 4 characters and sets cch to 10, so a call with a
    // null buffer tells how much room is needed.
    if (info->dwTypeData && info->cch > 0) {
      auto n = std::min<std::size_t>(i->text.size(), info->cch - 1);
      std::copy_n(i->text.begin(), n, info->dwTypeData);
      info->dwTypeData[n] = 0;
    }
    info->cch = static_cast<UINT>(i->text.size());
  }
  return TRUE;
}
