/*
 * Keeps eight package images in one process-wide table, filled on first use, and copies its
 * entries into environment settings.
 */
#include "nav/host/packages.h"

#include "nav/env/helpers.h"
#include "nav/resources/builtin_packages.h"

namespace {

// The packages linked into the program (nav/resources), in search order; a module may put
// other images in their place (Host_SetBuiltInPackage).
struct Table {
  BuiltInPackage packages[8];
  Table() {
    // Static storage starts zeroed, so slots past a shorter list stay null with size 0.
    int i = 0;
    for (const auto& p : nav::builtin_packages()) {
      if (i == 8) break;
      packages[i++] = {p.name, p.image.data(), static_cast<std::uint32_t>(p.image.size())};
    }
  }
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

// Masking wraps the index: 8 reads slot 0, -1 reads slot 7.
const BuiltInPackage& Host_BuiltInPackage(int index) { return table().packages[index & 7]; }

// Keeps only the pointer, so the image must outlive its use; settings already filled keep the
// earlier one.
void Host_SetBuiltInPackage(int index, const std::uint8_t* image, std::uint32_t size) {
  if (index < 0 || index > 7) return;
  table().packages[index].image = image;
  table().packages[index].size = size;
}

void Host_FillBuiltInPackages(EnvSettings* settings) {
  for (int i = 0; i < ENV_PACKAGE_SLOTS; ++i) {
    const BuiltInPackage& p = Host_BuiltInPackage(i);
    Helper_strlcpy(settings->packages[i].name, p.name, sizeof settings->packages[i].name);
    settings->packages[i].image = p.image;
    settings->packages[i].size = p.size;
  }
  settings->package_count = ENV_PACKAGE_SLOTS;
}
