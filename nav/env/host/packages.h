// The eight resource packages built into the program, in search order. Their images come with
// the applet's resources; until a module supplies one (Host_SetBuiltInPackage) a package is
// empty and every lookup in it finds nothing.
#pragma once

#include <cstdint>

constexpr std::uint32_t CLSID_NAVAPPLET_HOST = 0x01013284;

struct BuiltInPackage {
  const char* name;
  const std::uint8_t* image;
  std::uint32_t size;
};
const BuiltInPackage& Host_BuiltInPackage(int index);
void Host_SetBuiltInPackage(int index, const std::uint8_t* image, std::uint32_t size);
