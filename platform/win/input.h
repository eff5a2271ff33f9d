// Input as the hardware gives it, and the input state that programs set, for tests and the
// device tool.
//
// Keys and characters go to the program's focus window: the focus window of the thread that
// owns the foreground window, else the foreground window itself. Pen input goes to the
// capture window, else to the window under the point.
#pragma once

#include <optional>

#include "platform/api/user.h"
#include "platform/win/remote.h"

namespace platform {

// Key data defaults to what the keypad sends: the key's scan code (its virtual-key code) in
// bits 16 to 23, and for a press a repeat count of 1 and bit 30 set when the key was already
// down, for a release 0xC0000001. Each returns false when no window
// takes the input (nothing is queued then); `before` runs as it does for a message another
// program posted (remote.h).
bool inject_key(UINT virtual_key, bool down, std::optional<LPARAM> key_data = std::nullopt,
                const BeforeQueued& before = {});
// A character message on its own (bit 30 of the key data marks an auto-repeat).
bool inject_char(char16_t character, std::optional<LPARAM> key_data = std::nullopt, const BeforeQueued& before = {});
// WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP at a screen position; the target receives its
// client coordinates packed x | y << 16 and MK_LBUTTON while the pen is down.
bool inject_pen(UINT message, int screen_x, int screen_y, const BeforeQueued& before = {});

// The cursor programs last set (null: no cursor shown).
HCURSOR current_cursor();

// The input-method state of a window: its context (null when detached) and that context's modes.
struct ImeState {
  HIMC context;
  DWORD conversion;
  DWORD sentence;
  bool open;
};
ImeState ime_state(HWND window);

}  // namespace platform
