// The shell calls that the drawing objects make (CreateInstance, timers, Resume). The shell
// itself is built beside the environment; until its table is in, these are declared here.
#pragma once

#include <cstdint>

#include "nav/env/env.h"
#include "nav/env/object.h"

int IShell_CreateInstance(IShell* shell, std::uint32_t clsid, void** out);
int IShell_SetTimer(IShell* shell, std::uint32_t ms, EnvTimerFn callback, void* data);
int IShell_CancelTimer(IShell* shell, EnvTimerFn callback, void* data);
int IShell_Resume(IShell* shell, EnvCallback* record);
