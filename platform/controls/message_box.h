// Message boxes as the platform shows them: a modal dialog of class "MessageBox" with the
// caption, the text, an icon and a row of buttons. Tests and the device tool answer one by
// pressing its button (WM_COMMAND with the button's id).
#pragma once

#include "platform/api/user.h"

namespace platform::controls {

inline constexpr const char16_t* kMessageBoxClass = u"MessageBox";

// Presses button `id` of the topmost message box of this process (or of `box`); false when
// there is none or it has no such button.
bool answer_message_box(int id, HWND box = nullptr);

void register_message_box_class();

}  // namespace platform::controls
