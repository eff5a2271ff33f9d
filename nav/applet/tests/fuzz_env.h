// For the applet's fuzz targets: an environment made once per process on a device of its own in
// a temporary folder, with the shell, the drawing parts, the services (the data folder "\Nav\")
// and the built-in packages; the fuzz build has no test libraries.
#pragma once

#include <filesystem>

#include "nav/env/env.h"

// The environment (null when it could not be made); `web` becomes its IWeb before the parts
// are made, so that what asks the shell for CLSID_WEB gets it.
EnvContext* AppletFuzz_Env(IWeb* web = nullptr);
// The data folder on the host.
std::filesystem::path AppletFuzz_DataFolder();
