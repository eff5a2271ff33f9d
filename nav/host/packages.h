// The eight resource packages built into the program, in search order: the packages that
// nav/resources builds from their sources and links in, unless a module supplies another image
// (Host_SetBuiltInPackage).
#pragma once

#include <cstdint>

#include "nav/env/env.h"

constexpr std::uint32_t CLSID_NAVAPPLET_HOST = 0x01013284;

struct BuiltInPackage {
  const char* name;
  const std::uint8_t* image;
  std::uint32_t size;
};
const BuiltInPackage& Host_BuiltInPackage(int index);
// The eight built-in packages into the environment settings' package table.
void Host_FillBuiltInPackages(EnvSettings* settings);
void Host_SetBuiltInPackage(int index, const std::uint8_t* image, std::uint32_t size);
