/*
 * Looks a package up by walking the built-in table until a name matches byte for byte.
 */
#include "nav/resources/builtin_packages.h"

#include <cstring>

namespace nav {

std::optional<BuiltinPackage> builtin_package(const char* name) {
  if (!name) return std::nullopt;
  for (const auto& p : builtin_packages())
    if (std::strcmp(p.name, name) == 0) return p;
  return std::nullopt;
}

}  // namespace nav
