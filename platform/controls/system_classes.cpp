#include "platform/controls/system_classes.h"

#include "platform/api/commctrl.h"
#include "platform/controls/message_box.h"
#include "platform/win/system_classes.h"

namespace platform::controls {

void register_system_classes() {
  register_static_class();
  register_button_class();
  register_edit_class();
  register_list_box_class();
  register_combo_box_class();
  register_list_view_class();
  register_progress_class();
  register_up_down_class();
  register_message_box_class();
}

namespace {
// Loading this part makes its classes the system classes of the process.
struct Install {
  Install() { win::set_system_class_registrar(register_system_classes); }
};
Install install;
}  // namespace

}  // namespace platform::controls

// The common controls are system classes like the others: nothing is left to set up.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
  return TRUE;
}
