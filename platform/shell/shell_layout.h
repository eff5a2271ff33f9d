// Where the shell puts its pieces on the screen: the title strip at the top, the soft-key bar
// at the bottom, the input panel above the bar. Sizes come from the device profile ([screen]
// taskbar_height, menubar_height, sip_height).
#pragma once

#include "platform/api/user.h"

namespace platform::shell {

int taskbar_height();
int menubar_height();
int input_panel_height();

// A soft-key bar's label rectangle for button `index` of `count` (1 or 2) in a bar of that size,
// and the way its text is drawn there with the system font: black, or grey when disabled, on
// the menu colour.
RECT soft_key_label_rect(SIZE bar, int index, int count);
constexpr UINT kSoftKeyTextFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

// Whether the input panel is up (SHSipPreference, SipShowIM).
bool input_panel_up();

// Presses the Done button of a window's title, as a tap on it does; false when it has none.
bool press_done_button(HWND window);

}  // namespace platform::shell
