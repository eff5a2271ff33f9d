// Input: keys, characters and pen input as the hardware gives them, the key state, and the
// translation of key presses into characters.
#include "platform/win/input.h"

#include "platform/win/window_state.h"

namespace platform::win {

namespace {

constexpr BYTE kDown = 0x80;
constexpr BYTE kToggled = 0x01;

// The generic key a left or right modifier also presses.
UINT generic_of(UINT vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
  }
  return 0;
}

void apply_key(std::array<BYTE, 256>& keys, UINT vk, bool down) {
  for (UINT k : {vk, generic_of(vk)}) {
    if (!k || k > 0xFF) continue;
    if (down) {
      if (!(keys[k] & kDown)) keys[k] ^= kToggled;
      keys[k] |= kDown;
    } else {
      keys[k] &= static_cast<BYTE>(~kDown);
    }
  }
}

// The window that takes keys: the focus window of the foreground window's thread when it lies
// in the foreground window, else the foreground window itself.
Window* key_target(Lock& lock) {
  auto& s = state();
  Window* fg = find_window(lock, s.foreground);
  if (!fg) {
    for (HWND t : s.top_levels)
      if (Window* w = find_window(lock, t);
          w && !w->destroying && takes_activation(*w) && effectively_visible(lock, *w)) {
        fg = w;
        break;
      }
  }
  if (!fg) return nullptr;
  if (ThreadQueue* q = find_queue(lock, fg->thread))
    if (Window* f = find_window(lock, q->focus); f && (f == fg || is_descendant(lock, *fg, f->handle))) return f;
  return fg;
}

bool post_input(Lock& lock, Window& target, UINT message, WPARAM wparam, LPARAM lparam, DWORD kind,
                const BeforeQueued& before) {
  ThreadQueue* q = find_queue(lock, target.thread);
  if (!q) return false;
  MSG m{target.handle, message, wparam, lparam, message_time(), state().pen};
  if (!post_to(lock, *q, m, kind, false, before)) return false;
  if (kind == QS_KEY) q->posted.back().to_focus = true;
  return true;
}

// The character a key press types, or 0.
char16_t character_of(UINT vk, const std::array<BYTE, 256>& keys) {
  bool shift = keys[VK_SHIFT] & kDown;
  bool caps = keys[VK_CAPITAL] & kToggled;
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>((shift != caps) ? vk : vk + ('a' - 'A'));
  if (vk >= '0' && vk <= '9') return static_cast<char16_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<char16_t>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 0x08;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 0x1B;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
  }
  return 0;
}

}  // namespace

void note_key_message(ThreadQueue& q, const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) apply_key(q.keys, static_cast<UINT>(msg.wParam), true);
  if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP) apply_key(q.keys, static_cast<UINT>(msg.wParam), false);
}

}  // namespace platform::win

using namespace platform;
using namespace platform::win;

bool platform::inject_key(UINT vk, bool down, std::optional<LPARAM> key_data, const BeforeQueued& before) {
  if (vk == 0 || vk > 0xFF) return false;
  auto lock = lock_state();
  auto& s = state();
  Window* target = key_target(lock);
  if (!target) return false;
  bool was_down = s.async_keys[vk] & kDown;
  // The keypad's scan code is the key's virtual-key code: only a program that gives its own key
  // data sends exactly 1 or 0xC0000001, which the navigation client reads as a prefix key.
  const LPARAM scan = static_cast<LPARAM>(vk) << 16;
  LPARAM data = key_data ? *key_data
                         : scan | (down ? (was_down ? 0x40000001 : 0x00000001) : static_cast<LPARAM>(0xC0000001));
  if (!post_input(lock, *target, down ? WM_KEYDOWN : WM_KEYUP, vk, data, QS_KEY, before)) return false;
  apply_key(s.async_keys, vk, down);
  return true;
}

bool platform::inject_char(char16_t character, std::optional<LPARAM> key_data, const BeforeQueued& before) {
  auto lock = lock_state();
  Window* target = key_target(lock);
  return target && post_input(lock, *target, WM_CHAR, character, key_data ? *key_data : 1, QS_KEY, before);
}

namespace {

// The window pen input at the point goes to: the capture window, else the one under it.
Window* pen_target(Lock& lock, POINT p) {
  Window* target = find_window(lock, state().capture);
  return target ? target : find_window(lock, window_at_point(lock, p));
}

}  // namespace

bool platform::inject_pen(UINT message, int x, int y, const BeforeQueued& before) {
  if (message != WM_LBUTTONDOWN && message != WM_MOUSEMOVE && message != WM_LBUTTONUP) return false;
  if (message == WM_LBUTTONDOWN) {
    // A tap on a window that is not in front brings it to the front before the window sees the
    // tap, unless it never takes activation (a dropped-down list keeps its dialog active, a
    // soft-key bar its window).
    HWND activate_top = nullptr;
    {
      auto lock = lock_state();
      if (Window* target = pen_target(lock, {x, y}))
        if (Window* top = top_level_of(lock, target);
            top && top->handle != state().foreground && takes_activation(*top))
          activate_top = top->handle;
    }
    if (activate_top) activate(activate_top);
  }
  auto lock = lock_state();
  auto& s = state();
  s.pen = {x, y};
  Window* target = pen_target(lock, {x, y});
  if (!target) return false;
  if (message == WM_LBUTTONDOWN) apply_key(s.async_keys, VK_LBUTTON, true);
  if (message == WM_LBUTTONUP) apply_key(s.async_keys, VK_LBUTTON, false);
  WPARAM keys = 0;
  if (s.async_keys[VK_LBUTTON] & kDown) keys |= MK_LBUTTON;
  if (s.async_keys[VK_SHIFT] & kDown) keys |= MK_SHIFT;
  if (s.async_keys[VK_CONTROL] & kDown) keys |= MK_CONTROL;
  POINT origin = client_origin(lock, *target);
  LPARAM at = MAKELPARAM(static_cast<WORD>(x - origin.x), static_cast<WORD>(y - origin.y));
  return post_input(lock, *target, message, keys, at, message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON, before);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  switch (msg->message) {
    case WM_KEYUP:
    case WM_SYSKEYUP: return TRUE;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: break;
    default: return FALSE;
  }
  auto lock = lock_state();
  ThreadQueue& q = own_queue(lock);
  char16_t c = character_of(static_cast<UINT>(msg->wParam), q.keys);
  if (!c) return TRUE;
  // The character comes next, before anything queued behind the key.
  MSG m{msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, c, msg->lParam, msg->time, msg->pt};
  post_to(lock, q, m, QS_KEY, true);
  return TRUE;
}

SHORT GetKeyState(int vk) {
  if (vk <= 0 || vk > 0xFF) return 0;
  auto lock = lock_state();
  BYTE k = own_queue(lock).keys[vk];
  return static_cast<SHORT>(((k & kDown) ? 0x8000 : 0) | (k & kToggled));
}

SHORT GetAsyncKeyState(int vk) {
  if (vk <= 0 || vk > 0xFF) return 0;
  auto lock = lock_state();
  return static_cast<SHORT>((state().async_keys[vk] & kDown) ? 0x8000 : 0);
}
