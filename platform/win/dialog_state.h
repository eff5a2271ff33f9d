// What the dialog manager keeps with each dialog window.
#pragma once

#include <memory>

#include "platform/api/user.h"

namespace platform::win {

struct DialogState {
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HFONT font = nullptr;  // from the template
  bool owns_font = false;
  SIZE base_units{4, 8};  // pixels per 4 horizontal and 8 vertical dialog units
  int default_id = IDOK;
  HWND saved_focus = nullptr;
  ~DialogState() {
    if (owns_font && font) DeleteObject(font);
  }
};

// The dialog state of a window, null when it is no dialog.
std::shared_ptr<DialogState> dialog_state(HWND h);

void register_dialog_class();

}  // namespace platform::win
