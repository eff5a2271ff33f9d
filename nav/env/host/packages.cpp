/*
 * Holds the built-in packages' images in a table of fixed order, which modules fill by index and
 * lookups read by index.
 */
#include "nav/env/host/packages.h"

namespace {

BuiltInPackage packages[8] = {
    {"mviewer.bar", nullptr, 0},    {"guidance.bar", nullptr, 0},   {"naviparts.bar", nullptr, 0},
    {"naviparts2.bar", nullptr, 0}, {"naviparts3.bar", nullptr, 0}, {"naviparts4.bar", nullptr, 0},
    {"naviparts5.bar", nullptr, 0}, {"naviparts6.bar", nullptr, 0},
};

}  // namespace

// The mask wraps the index into the table, so 8 reads entry 0.
const BuiltInPackage& Host_BuiltInPackage(int index) { return packages[index & 7]; }

void Host_SetBuiltInPackage(int index, const std::uint8_t* image, std::uint32_t size) {
  if (index < 0 || index > 7) return;
  packages[index].image = image;
  packages[index].size = size;
}
