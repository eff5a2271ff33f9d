#include "platform/controls/system_classes.h"

#include "platform/controls/message_box.h"

namespace platform::controls {

void register_system_classes() {
  register_static_class();
  register_button_class();
  register_edit_class();
  register_list_box_class();
  register_combo_box_class();
  register_message_box_class();
}

}  // namespace platform::controls
