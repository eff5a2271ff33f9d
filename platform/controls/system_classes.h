// The platform's own window classes. Loading this part installs register_system_classes() with
// the windowing part, which calls it once per process before it looks up the first class, so
// "BUTTON" and the other system classes are there for every program without a call of its own.
// Each control joins by adding its registration to the list in system_classes.cpp.
#pragma once

namespace platform::controls {

void register_system_classes();

// One registration per control (each in the control's own file).
void register_static_class();
void register_button_class();
void register_edit_class();
void register_list_box_class();
void register_combo_box_class();
void register_list_view_class();
void register_progress_class();
void register_up_down_class();

}  // namespace platform::controls
