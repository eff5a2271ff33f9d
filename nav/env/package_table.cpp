/*
 * Builds the environment's package table from the built-in list, letting a non-empty mviewer.bar
 * from the host take the place of its namesake.
 */
#include "nav/env/package_table.h"

#include <cstring>

#include "nav/resources/builtin_packages.h"

void Env_FillPackageTable(EnvSettings* settings, const std::uint8_t* mviewer, std::uint32_t mviewer_size) {
  if (!settings) return;
  std::uint32_t count = 0;
  for (const auto& builtin : nav::builtin_packages()) {
    if (count == ENV_PACKAGE_SLOTS) break;
    ResPackage& p = settings->packages[count++];
    std::memset(&p, 0, sizeof p);
    // The cleared record and the limit of one byte less keep the name terminated.
    std::strncpy(p.name, builtin.name, sizeof p.name - 1);
    p.image = builtin.image.data();
    p.size = static_cast<std::uint32_t>(builtin.image.size());
    // An empty file counts as missing: the built-in package stays.
    if (std::strcmp(builtin.name, "mviewer.bar") == 0 && mviewer && mviewer_size > 0) {
      // Only the pointer is stored, so the bytes must outlive the table.
      p.image = mviewer;
      p.size = mviewer_size;
    }
  }
  settings->package_count = count;
}
