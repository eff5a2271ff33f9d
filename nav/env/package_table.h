// The resource package table that the host gives the environment: the eight built-in packages
// in search order ("mviewer.bar", "guidance.bar", "naviparts.bar" .. "naviparts6.bar"), with a
// "mviewer.bar" read from the data folder in place of the built-in one when the host found one
// that is not empty.
#pragma once

#include <cstdint>

#include "nav/env/env.h"

// Fills settings->packages and settings->package_count. `mviewer` (the bytes of the data
// folder's "mviewer.bar", kept by the host) replaces the built-in package when it is given and
// not empty.
void Env_FillPackageTable(EnvSettings* settings, const std::uint8_t* mviewer, std::uint32_t mviewer_size);
