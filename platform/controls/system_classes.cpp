#include "platform/controls/system_classes.h"

namespace platform::controls {

void register_system_classes() {
  register_static_class();
  register_button_class();
}

}  // namespace platform::controls
