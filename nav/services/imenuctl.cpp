// IMenuCtl: a list menu on a LISTBOX child of the main window. The window handles its own input;
// a chosen line or Escape reaches the applet as a key press and release (KEY_SELECT or KEY_CLR),
// after which the applet reads the line with GetSel.
#include <new>

#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"
#include "platform/api/edit_list_combo.h"

namespace {

// Keeps menu items in a ListState inside the menu object and mirrors them into a list window that
// exists only while the menu is shown. Adding items or setting a selection changes the stored
// state alone; List_Show copies both into the window when it creates one. List_WndProc then
// catches Enter, Escape and taps, finds the state through the window's user data and calls
// Menu_OnChoice, which posts key events to the shell. The state must therefore outlive the window.
constexpr DWORD kListStyle = 0x50A10101;
// Optional hook that focus_list runs after giving the list the focus; null means there is nothing
// to run.
void (*list_menu_bar)() = nullptr;

MenuCtlObject* self_of(IMenuCtl* menu) { return static_cast<MenuCtlObject*>(menu); }

// The caller owns the copy, which has room for the terminator; null means the allocation failed.
char16_t* copy_text(const char16_t* text) {
  const std::size_t n = Helper_wcslen(text);
  auto* copy = static_cast<char16_t*>(NAV_ALLOC((n + 1) * sizeof(char16_t)));
  if (copy) Helper_wcscpy(copy, text);
  return copy;
}

// Menu_OnChoice: 0xFFFF is Escape, any other code a chosen line.
void Menu_OnChoice(void* data, std::uint32_t code) {
  auto* menu = static_cast<MenuCtlObject*>(data);
  const std::uint16_t key = code == 0xFFFF ? KEY_CLR : KEY_SELECT;
  // Only the kind of key goes out; the chosen line's code is dropped here, so the list must still
  // exist when the applet asks for the selection.
  IShell_PostEvent(menu->shell, 0, 0, EVT_KEY, key, 0);
  IShell_PostEvent(menu->shell, 0, 0, EVT_KEY_RELEASE, key, 0);
}

ListState* state_of(HWND window) { return reinterpret_cast<ListState*>(GetWindowLongW(window, GWL_USERDATA)); }
// One slot serves all list windows: each is a LISTBOX, so each subclassing in List_Show hands back
// the same original procedure.
WNDPROC& platform_proc() {
  static WNDPROC proc = nullptr;
  return proc;
}

// Passes on the item data, which is the item's index in the state, not the line number. Without a
// selection or a callback nothing happens.
void choose_selected(ListState* state, HWND window) {
  const LRESULT line = SendMessageW(window, LB_GETCURSEL, 0, 0);
  if (line == LB_ERR || !state->callback) return;
  state->callback(state->callback_data, static_cast<std::uint32_t>(SendMessageW(window, LB_GETITEMDATA, line, 0)));
}

// Enter and Escape are reported first and then still go to the platform procedure. A window
// without user data gets plain list behaviour.
LRESULT List_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ListState* state = state_of(window);
  WNDPROC base = platform_proc();
  if (state && message == WM_KEYDOWN && wparam == VK_RETURN) choose_selected(state, window);
  if (state && message == WM_KEYDOWN && wparam == VK_ESCAPE && state->callback)
    state->callback(state->callback_data, 0xFFFF);
  if (state && message == WM_LBUTTONDOWN) {
    // A tap chooses the line under the stylus: the list selects it first, then the choice goes out.
    const LRESULT r = CallWindowProcW(base, window, message, wparam, lparam);
    const LRESULT line = SendMessageW(window, LB_GETCURSEL, 0, 0);
    RECT item{};
    // The selection alone doesn't prove a hit: a tap on the empty area below the last line must
    // not choose the line that happens to be selected.
    if (line != LB_ERR && SendMessageW(window, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
      // The casts to short keep the sign, so a coordinate of 0xFFFF becomes -1 and falls outside
      // the item instead of far to the right.
      const POINT p{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      if (PtInRect(&item, p)) choose_selected(state, window);
    }
    return r;
  }
  return CallWindowProcW(base, window, message, wparam, lparam);
}

void focus_list(ListState* state) {
  SetFocus(state->window);
  if (list_menu_bar) list_menu_bar();
}

int menu_handle_event(IMenuCtl*, std::uint16_t, std::uint16_t, std::uint32_t) { return 0; }

int menu_set_active(IMenuCtl* self, int active) {
  List_Show(self_of(self)->state, active ? 1 : 0);
  return 1;
}

// More than a repaint: it creates the list if there is none, and otherwise moves it to the stored
// rectangle and takes the focus.
int menu_redraw(IMenuCtl* self) { return menu_set_active(self, 1); }

// Only stores the rectangle; a window already on screen moves at the next List_Show.
int menu_set_rect(IMenuCtl* self, const NavRect*) {
  ListState* state = self_of(self)->state;
  // The list always takes the whole client area of the main window.
  GetClientRect(state->parent, &state->rect);
  return 1;
}

// The count grows last, so a full menu or a failed copy leaves the items as they were. An item
// with null text takes a position but never gets a line. A window already on screen doesn't gain
// the new item; it appears when the list is next created.
int menu_add_item(IMenuCtl* self, const char*, std::uint16_t, std::uint16_t, const char16_t* text,
                  std::uint32_t data) {
  ListState* state = self_of(self)->state;
  if (state->count >= MENUCTL_MAX_ITEMS) return 0;
  char16_t* copy = nullptr;
  if (text && !(copy = copy_text(text))) return 0;
  state->texts[state->count] = copy;
  state->data[state->count] = data;
  state->count++;
  return 1;
}

int menu_get_item_data(IMenuCtl* self, std::uint32_t position, std::uint32_t* data) {
  ListState* state = self_of(self)->state;
  if (position >= state->count) return 0;
  if (data) *data = state->data[position];
  return 1;
}

// Takes effect when List_Show next creates the window; a list on screen keeps its current line.
int menu_set_sel(IMenuCtl* self, std::int32_t position) {
  self_of(self)->state->selection = position;
  return 1;
}

// 0xFFFF stands for both no window and no selected line.
std::uint16_t menu_get_sel(IMenuCtl* self) {
  ListState* state = self_of(self)->state;
  if (!state->window) return 0xFFFF;
  const LRESULT line = SendMessageW(state->window, LB_GETCURSEL, 0, 0);
  return line == LB_ERR ? 0xFFFF : static_cast<std::uint16_t>(line & 0xFFFF);
}

std::uint32_t menu_release(IBase* base) {
  auto* menu = self_of(static_cast<IMenuCtl*>(base));
  if (--menu->refs > 0) return static_cast<std::uint32_t>(menu->refs);
  // The window goes first, because its user data points at the state inside this object and its
  // messages would otherwise reach freed memory.
  List_Show(menu->state, 0);
  for (std::uint32_t i = 0; i < menu->list.count; ++i) Helper_Free(menu->list.texts[i]);
  Nav_ReleaseAndClear(menu->shell);
  Nav_ReleaseAndClear(menu->module);
  menu->~MenuCtlObject();
  Helper_Free(menu);
  return 0;
}

const IMenuCtlOps kTable = [] {
  IMenuCtlOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = menu_release;
  t.HandleEvent = menu_handle_event;
  t.Redraw = menu_redraw;
  t.SetActive = menu_set_active;
  t.SetRect = menu_set_rect;
  t.AddItem = menu_add_item;
  t.GetItemData = menu_get_item_data;
  t.SetSel = menu_set_sel;
  t.GetSel = menu_get_sel;
  return t;
}();

}  // namespace

void Controls_SetListMenuBar(void (*set_bar)()) { list_menu_bar = set_bar; }

void List_Show(ListState* state, int show) {
  if (!state) return;
  if (!show) {
    if (state->window) {
      HWND window = state->window;
      // Cleared before the destroy call, so code run by messages during destruction already sees
      // the list as hidden.
      state->window = nullptr;
      DestroyWindow(window);
    }
    return;
  }
  if (state->window) {
    MoveWindow(state->window, state->rect.left, state->rect.top, state->rect.right - state->rect.left,
               state->rect.bottom - state->rect.top, TRUE);
    focus_list(state);
    return;
  }
  HWND window = CreateWindowExW(0, u"LISTBOX", u"", kListStyle, state->rect.left, state->rect.top,
                                state->rect.right - state->rect.left, state->rect.bottom - state->rect.top,
                                state->parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(CTL_ID_FIELD)),
                                nullptr, nullptr);
  // The state keeps a null window, so a later show tries again.
  if (!window) return;
  for (std::uint32_t i = 0; i < state->count; ++i) {
    if (!state->texts[i]) continue;
    const LRESULT line = SendMessageW(window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(state->texts[i]));
    // Items without text are skipped, so lines and indexes can differ: with texts A, null, B, the
    // line for B is 1 but its item data is 2.
    if (line >= 0) SendMessageW(window, LB_SETITEMDATA, line, static_cast<LPARAM>(i));
  }
  SendMessageW(window, LB_SETCURSEL, static_cast<WPARAM>(state->selection), 0);
  // The state is attached before the procedure is swapped, so List_WndProc finds it from its first
  // message.
  SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(state));
  platform_proc() = reinterpret_cast<WNDPROC>(
      SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(List_WndProc)));
  state->window = window;
  focus_list(state);
}

int IMenuCtl_New(IShell* shell, IModule* module, IMenuCtl** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(MenuCtlObject));
  if (!block) return NAV_ENOMEMORY;
  auto* menu = new (block) MenuCtlObject{};
  menu->refs = 1;
  menu->shell = Nav_AddRef(shell);
  menu->module = Nav_AddRef(module);
  menu->env = Env_Current();
  // The state is part of the object and needs no separate allocation or free.
  menu->state = &menu->list;
  menu->list.parent = menu->env ? menu->env->host_window : nullptr;
  menu->list.callback = Menu_OnChoice;
  menu->list.callback_data = menu;
  menu->table = kTable;
  menu->ops = &menu->table;
  *out = menu;
  return NAV_SUCCESS;
}
