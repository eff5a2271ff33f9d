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

// The messages whose answer a dialog procedure returns itself (the colour brushes, the list
// queries, WM_INITDIALOG's focus choice); for the others it answers TRUE and leaves the result in
// DWL_MSGRESULT.
bool dialog_returns_result_directly(UINT message);

}  // namespace platform::win
