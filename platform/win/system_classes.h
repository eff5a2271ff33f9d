// The window classes that every program finds without registering them (STATIC, BUTTON, EDIT
// and the others). They are drawn by the controls part, which sits above the windowing part:
// the controls part installs its registrar when it is loaded, and the windowing part calls it
// once, before it looks up the first class.
#pragma once

namespace platform::win {

using SystemClassRegistrar = void (*)();

void set_system_class_registrar(SystemClassRegistrar registrar);

}  // namespace platform::win
