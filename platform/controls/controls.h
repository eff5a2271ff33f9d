// The edit, list box and combo box controls: the window classes "EDIT", "LISTBOX" and
// "COMBOBOX" of every program, drawn by the platform.
#pragma once

#include "platform/api/edit_list_combo.h"

namespace platform::controls {

// Registers the three classes in this process (once; later calls find them registered).
// True when all three are there.
bool register_edit_list_combo_classes();

// The classes' procedures, for the registration.
WNDPROC edit_procedure();
WNDPROC list_box_procedure();
WNDPROC combo_box_procedure();

}  // namespace platform::controls
