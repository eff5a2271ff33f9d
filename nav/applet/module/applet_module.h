// The module entry of the navigation applet (class id 0x01013284), which a program links in
// place of another applet module.
#pragma once

#include <cstdint>

#include "nav/env/applet.h"

// A new navigation applet in *out for class id 0x01013284. -> 0 made, else 1 and null.
int Applet_New(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out);
