// Keys, characters and pen input as applet events.
#include "nav/host/host.h"

namespace {

// Turns window key, character and pen messages into applet events. The handlers return early while
// no applet exists; otherwise they translate the message and hand it to post, which queues the
// event and wakes the environment, so the applet is not called from inside the handler. The last
// pen position sent is kept in the HostState and links the three pen handlers.
constexpr LPARAM kPrefixDown = 1;
constexpr LPARAM kPrefixUp = static_cast<LPARAM>(0xC0000001u);

bool shift_held() { return GetKeyState(static_cast<int>(VK_SHIFT)) < 0; }

void post(std::uint16_t code, std::uint16_t wparam, std::uintptr_t dwparam = 0) {
  HostState& h = Host_State();
  Env_PostEvent(h.env, h.applet_clsid, code, wparam, dwparam);
  Env_Wake(h.env);
}

void press_and_release(std::uint16_t key) {
  post(EVT_KEY, key);
  post(EVT_KEY_RELEASE, key);
}

// The key code of a Windows key for a key-down (prefix_data 1) or key-up (0xC0000001); 0 for
// keys the applet does not see.
std::uint16_t key_code(WPARAM key, LPARAM key_data, LPARAM prefix_data) {
  if (key >= '0' && key <= '9') return static_cast<std::uint16_t>(KEY_0 + (key - '0'));
  switch (key) {
    case VK_F1: return KEY_SOFT1;
    case VK_F2: return KEY_SOFT2;
    case VK_F3: return KEY_SOFT3;
    case VK_F4: return KEY_SOFT4;
    case VK_F8: return KEY_STAR;
    case VK_F9: return KEY_POUND;
    case VK_F20: return KEY_FUNC1;
    case VK_F21: return KEY_FUNC2;
    case VK_LEFT: return KEY_LEFT;
    case VK_RIGHT: return KEY_RIGHT;
    // Up and down have a second code for messages whose key data is exactly the prefix value:
    // repeat count 1 and no scan code, plus the two top bits on release. Key-down and key-up must
    // pass their matching constant, or press and release would carry different codes.
    case VK_UP: return key_data == prefix_data ? KEY_UP_PREFIX : KEY_UP;
    case VK_DOWN: return key_data == prefix_data ? KEY_DOWN_PREFIX : KEY_DOWN;
    case VK_DELETE:
    case VK_BACK:
    case VK_ESCAPE: return KEY_CLR;
    case VK_RETURN: return KEY_SELECT;
    default: return 0;
  }
}

// The packed position with its halves swapped: x << 16 | y.
std::uint32_t swapped(std::uint32_t packed) { return (packed & 0xFFFF) << 16 | (packed >> 16 & 0xFFFF); }

}  // namespace

int Host_OnKeyDown(WPARAM key, LPARAM key_data) {
  HostState& h = Host_State();
  if (!h.applet) return 0;
  if (key == VK_TAB) {
    // Tab acts as down and Shift+Tab as up. Both events are sent at once, which is why
    // Host_OnKeyUp ignores Tab; it would otherwise release twice.
    press_and_release(shift_held() ? KEY_UP : KEY_DOWN);
    return 1;
  }
  // Other shifted keys are not translated here; one that types # or * can still arrive through
  // Host_OnChar.
  if (shift_held()) return 0;
  if (key == VK_APP1) {
    PostMessageW(h.window, WM_DESTROY, 0, 0);
    return 0;
  }
  std::uint16_t code = key_code(key, key_data, kPrefixDown);
  if (!code) return 0;
  post(EVT_KEY, code);
  return 1;
}

void Host_OnKeyUp(WPARAM key, LPARAM key_data) {
  HostState& h = Host_State();
  if (!h.applet || shift_held() || key == VK_TAB) return;
  std::uint16_t code = key_code(key, key_data, kPrefixUp);
  if (code) post(EVT_KEY_RELEASE, code);
}

void Host_OnChar(WPARAM character, LPARAM key_data) {
  if (!Host_State().applet) return;
  if (static_cast<std::uint32_t>(key_data) & (1u << 30)) return;  // auto-repeat
  switch (character) {
    case '#': press_and_release(KEY_POUND); break;
    case '*': press_and_release(KEY_STAR); break;
    case 'C':
    case 'c': press_and_release(KEY_CLR); break;
    default: break;
  }
}

void Host_OnPenDown(LPARAM position) {
  HostState& h = Host_State();
  if (!h.applet) return;
  // The message has x in the low half and y in the high half, and the event wants the reverse: x
  // 100, y 20 arrives as 0x00140064 and leaves as 0x00640014.
  auto packed = static_cast<std::uint32_t>(position);
  post(EVT_PEN_DOWN, 0, swapped(packed));
  h.pen = packed;
}

void Host_OnPenMove(WPARAM flags, LPARAM position) {
  HostState& h = Host_State();
  if (!h.applet || !(flags & MK_LBUTTON)) return;
  auto packed = static_cast<std::uint32_t>(position);
  // Each half as an unsigned 16-bit number, as the pen position is kept.
  int dx = static_cast<int>(packed & 0xFFFF) - static_cast<int>(h.pen & 0xFFFF);
  int dy = static_cast<int>(packed >> 16 & 0xFFFF) - static_cast<int>(h.pen >> 16 & 0xFFFF);
  // Moves shorter than 5 pixels are dropped: (3, 4) gives 25 and is sent, (4, 2) gives 20 and is
  // not. Because h.pen changes only when a move is sent, slow small steps add up until they pass
  // the limit.
  if (static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy < 25) return;
  post(EVT_PEN_MOVE, 0, swapped(packed));
  h.pen = packed;
}

void Host_OnPenUp(LPARAM position) {
  HostState& h = Host_State();
  if (!h.applet) return;
  post(EVT_PEN_UP, 0, swapped(static_cast<std::uint32_t>(position)));
  h.pen = 0x7FFFFFFF;
}
