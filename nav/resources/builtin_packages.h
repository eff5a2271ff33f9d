// The resource packages carried in the program, in the order in which resources are searched:
// "mviewer.bar", "guidance.bar", "naviparts.bar" to "naviparts6.bar".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace nav {

struct BuiltinPackage {
  const char* name;
  std::span<const std::uint8_t> image;
};

std::span<const BuiltinPackage> builtin_packages();

// The package of that name (exact, case-sensitive), or none.
std::optional<BuiltinPackage> builtin_package(const char* name);

}  // namespace nav
