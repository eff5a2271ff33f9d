// Writes the image decoding fixtures into a folder (the fuzz target's seed corpus).
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "nav/draw/tests/zvimage_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nav_image_fixtures DIR\n");
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  for (const auto& [name, data] : nav::test::all_fixtures()) {
    std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) return 1;
  }
  return 0;
}
