// State that the platform's own window classes (controls, dialogs, menu bars) keep with a
// window. It lives exactly as long as the window's entry, however the window goes (destroyed,
// or its thread ended), and is released without the windowing lock's callers noticing: its
// destructor must not call back into the windowing part.
#pragma once

#include <memory>

#include "platform/api/user.h"

namespace platform {

// False when the window is not one of this process.
bool set_window_data(HWND window, std::shared_ptr<void> data);
std::shared_ptr<void> window_data(HWND window);

// The slot the class-library layer keeps its window object in: one a window, apart from the
// platform class's data above and from GWL_USERDATA, which belongs to the program. Not owned.
bool set_layer_object(HWND window, void* object);
void* layer_object(HWND window);

template <typename T>
std::shared_ptr<T> window_data_as(HWND window) {
  return std::static_pointer_cast<T>(window_data(window));
}

}  // namespace platform
