// The process-wide class table that the shell's CreateInstance consults: each part that makes
// objects registers its creation function for its class ids before the environment is created
// (the shell's own cases, such as the shared display and fonts, stay in the shell). A factory
// follows the creation convention of object.h and also receives the class id it was asked for.
#pragma once

#include <cstdint>

#include "nav/env/object.h"

using NavClassFactory = int (*)(std::uint32_t clsid, IShell* shell, IModule* module, void** out);

// Registers (or, with a null factory, removes) the factory of a class id; a later registration
// replaces an earlier one.
void Env_RegisterClass(std::uint32_t clsid, NavClassFactory factory);
// The factory of a class id, or null.
NavClassFactory Env_FindClass(std::uint32_t clsid);
// Forgets every registration (tests).
void Env_ClearClasses();
