// ISoftKeyCtl: up to two BUTTON children sharing a bar at the bottom of the screen. A press
// (Enter or a tap) reaches the applet as event 0x200 with the button's item id and data; Tab and
// Shift+Tab move the focus among the controls.
#include <new>

#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/controls.h"
#include "nav/shell/shell.h"
#include "platform/api/gdi.h"

namespace {

// Keeps up to two labelled buttons in a SoftKeyState inside the control object and lays them out
// side by side along the bottom of the available area. Adding an item only fills a slot and
// recomputes the bar; SoftKey_Show creates, moves or destroys the windows from that bar, so the
// layout has to be current before a show. SoftKey_WndProc reaches the state through each window's
// user data, and uses the window's control id as the slot index when it reports a press to
// SoftKey_OnPress.
constexpr DWORD kButtonStyle = 0x50010000;
constexpr std::uint16_t kEvtCommand = 0x200;

SoftKeyCtlObject* self_of(ISoftKeyCtl* keys) { return static_cast<SoftKeyCtlObject*>(keys); }

void SoftKey_OnPress(void* data, std::uint16_t item_id, std::uint32_t item_data) {
  auto* keys = static_cast<SoftKeyCtlObject*>(data);
  IShell_PostEvent(keys->shell, 0, 0, kEvtCommand, item_id, item_data);
}

// Shared by all the buttons: they have the same window class, so each subclassing returns the same
// original procedure.
WNDPROC& platform_proc() {
  static WNDPROC proc = nullptr;
  return proc;
}

// Presses and Tab are acted on first and then still passed to the platform procedure, so the
// button keeps its normal behaviour. Once the user data is cleared, only that pass-through
// remains.
LRESULT SoftKey_WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<SoftKeyState*>(GetWindowLongW(window, GWL_USERDATA));
  if (state) {
    const int id = GetDlgCtrlID(window);
    const bool press = (message == WM_KEYDOWN && wparam == VK_RETURN) || message == WM_LBUTTONDOWN;
    if (message == WM_KEYDOWN && wparam == VK_TAB) Controls_MoveFocus(window, GetKeyState(VK_SHIFT) < 0);
    // The control id indexes the two slots, so it is range-checked before use.
    if (press && id >= 0 && id < 2 && state->callback)
      state->callback(state->callback_data, state->buttons[id].item_id, state->buttons[id].data);
  }
  return CallWindowProcW(platform_proc(), window, message, wparam, lparam);
}

// Measures with the font selected in the environment's current device context. Without a context,
// or when measuring fails, it returns 0 and the layout is left with its padding only.
int text_height(EnvContext* env, const char16_t* text) {
  HDC dc = env ? env->dc.current : nullptr;
  SIZE size{};
  const int n = static_cast<int>(Helper_wcslen(text));
  if (!dc || !GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text), n, &size)) return 0;
  return size.cy;
}

int keys_handle_event(ISoftKeyCtl*, std::uint16_t, std::uint16_t, std::uint32_t) { return 0; }
int keys_redraw(ISoftKeyCtl*) { return 1; }

int keys_set_active(ISoftKeyCtl* self, int active) {
  SoftKeyState* state = self_of(self)->state;
  SoftKey_Show(state, active ? 1 : 0);
  state->active = active ? 1 : 0;
  return 1;
}

// Not a plain getter: it takes the screen bounds afresh, recomputes the bar and moves buttons
// already on screen to match. This happens even when out is null.
void keys_get_rect(ISoftKeyCtl* self, NavRect* out) {
  auto* keys = self_of(self);
  SoftKeyState* state = keys->state;
  if (keys->env)
    state->available = RECT{keys->env->screen_left, keys->env->screen_top, keys->env->screen_right,
                            keys->env->screen_bottom};
  SoftKey_Layout(state);
  if (state->buttons[0].window || state->buttons[1].window) SoftKey_Show(state, 1);
  if (!out) return;
  out->x = static_cast<std::int16_t>(state->bar.left);
  out->y = static_cast<std::int16_t>(state->bar.top);
  out->dx = static_cast<std::int16_t>(state->bar.right - state->bar.left);
  out->dy = static_cast<std::int16_t>(state->bar.bottom - state->bar.top);
}

int keys_add_item(ISoftKeyCtl* self, const char*, std::uint16_t, std::uint16_t item_id, const char16_t* text,
                  std::uint32_t data) {
  SoftKeyState* state = self_of(self)->state;
  if (state->count >= 2) return 0;
  SoftKeyButton& b = state->buttons[state->count];
  b = SoftKeyButton{};
  if (text) Helper_wcslcpy(b.text, text, 64);
  b.item_id = item_id;
  b.data = data;
  state->count++;
  // The new label may be taller than the first, so the bar is measured again. The button itself
  // appears only at the next SoftKey_Show.
  SoftKey_Layout(state);
  return 1;
}

// Clearing the user data cuts the surviving buttons off from the state about to be freed;
// SoftKey_WndProc then sees null and reports no more presses.
std::uint32_t keys_release(IBase* base) {
  auto* keys = self_of(static_cast<ISoftKeyCtl*>(base));
  if (--keys->refs > 0) return static_cast<std::uint32_t>(keys->refs);
  // The buttons stay on screen; they belong to the main window from here on.
  for (SoftKeyButton& b : keys->keys.buttons)
    if (b.window) SetWindowLongW(b.window, GWL_USERDATA, 0);
  Nav_ReleaseAndClear(keys->shell);
  Nav_ReleaseAndClear(keys->module);
  keys->~SoftKeyCtlObject();
  Helper_Free(keys);
  return 0;
}

const ISoftKeyCtlOps kTable = [] {
  ISoftKeyCtlOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = keys_release;
  t.HandleEvent = keys_handle_event;
  t.Redraw = keys_redraw;
  t.SetActive = keys_set_active;
  t.GetRect = keys_get_rect;
  t.AddItem = keys_add_item;
  return t;
}();

}  // namespace

// Treats control ids 0, 1 and 2 as a ring: forward from 2 goes to 0, and backward from 0 goes to
// (0 + 2) % 3 = 2. If the next id has no window, the focus stays put and the result is false; it
// doesn't skip to the one after.
bool Controls_MoveFocus(HWND from, bool backward) {
  const int id = GetDlgCtrlID(from);
  const int next = backward ? (id + 2) % 3 : (id + 1) % 3;
  HWND parent = GetParent(from);
  HWND target = parent ? GetDlgItem(parent, next) : nullptr;
  if (!target) return false;
  SetFocus(target);
  return true;
}

// The tallest label plus 4 sets the height. With labels 14 and 18 high and a bottom edge of 320, h
// is 22 and the bar starts at 298. Without items the bar has no height.
void SoftKey_Layout(SoftKeyState* state) {
  int h = 0;
  for (std::uint32_t i = 0; i < state->count; ++i) {
    const int th = text_height(state->env, state->buttons[i].text) + 4;
    if (th > h) h = th;
  }
  state->bar = RECT{state->available.left, state->available.bottom - h, state->available.right,
                    state->available.bottom};
}

void SoftKey_Show(SoftKeyState* state, int show) {
  if (!state) return;
  if (!show) {
    for (SoftKeyButton& b : state->buttons) {
      HWND w = b.window;
      // Cleared before the window is destroyed, so the slot never names a window that is going
      // away.
      b.window = nullptr;
      if (w) DestroyWindow(w);
    }
    return;
  }
  // Each button gets half the bar even when there is only one: a bar 240 wide from 0 puts them at
  // 0 and 120. An odd width leaves the last pixel uncovered.
  const int half = (state->bar.right - state->bar.left) / 2;
  const int height = state->bar.bottom - state->bar.top;
  for (std::uint32_t i = 0; i < state->count; ++i) {
    SoftKeyButton& b = state->buttons[i];
    const int x = state->bar.left + static_cast<int>(i) * half;
    if (b.window) {
      MoveWindow(b.window, x, state->bar.top, half, height, TRUE);
    } else {
      // The slot index becomes the control id, on which both SoftKey_WndProc and
      // Controls_MoveFocus depend.
      b.window = CreateWindowExW(0, u"BUTTON", u"", kButtonStyle, x, state->bar.top, half, height, state->parent,
                                 reinterpret_cast<HMENU>(static_cast<std::intptr_t>(i)), nullptr, nullptr);
      // The slot stays empty and the next show tries it again.
      if (!b.window) continue;
      // The user data goes in before the procedure is swapped, so the first message handled
      // already finds the state.
      SetWindowLongW(b.window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(state));
      platform_proc() = reinterpret_cast<WNDPROC>(
          SetWindowLongW(b.window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SoftKey_WndProc)));
    }
    SetWindowTextW(b.window, reinterpret_cast<LPCWSTR>(b.text));
  }
}

int ISoftKeyCtl_New(IShell* shell, IModule* module, ISoftKeyCtl** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(SoftKeyCtlObject));
  if (!block) return NAV_ENOMEMORY;
  auto* keys = new (block) SoftKeyCtlObject{};
  keys->refs = 1;
  keys->shell = Nav_AddRef(shell);
  keys->module = Nav_AddRef(module);
  keys->env = Env_Current();
  keys->state = &keys->keys;
  keys->keys.env = keys->env;
  if (keys->env) {
    keys->keys.parent = keys->env->host_window;
    keys->keys.available = RECT{keys->env->screen_left, keys->env->screen_top, keys->env->screen_right,
                                keys->env->screen_bottom};
  }
  keys->keys.callback = SoftKey_OnPress;
  keys->keys.callback_data = keys;
  // No items exist yet, so this gives an empty bar along the bottom edge.
  SoftKey_Layout(keys->state);
  keys->table = kTable;
  keys->ops = &keys->table;
  *out = keys;
  return NAV_SUCCESS;
}
