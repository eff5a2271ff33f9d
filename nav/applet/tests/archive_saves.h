// The two packages that the crash tests of IArchive_WriteAll save in turn, and a headless
// environment with the data folder "\Nav\" for the saver program (tests/archive_saver.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nav/applet/archive.h"

namespace archivesaves {

constexpr const char* kPackage = "cache.db";
constexpr ArchiveDate kDate{2026, 12, 17, 1, 59, 30, 4};

// Package `which` (0 or 1): a few entries of some kilobytes, each of its own bytes.
struct Package {
  std::vector<std::vector<std::uint8_t>> data;
  std::vector<ArchiveEntry> entries;
};
inline Package package(int which) {
  Package p;
  const int count = which == 0 ? 6 : 9;
  p.data.resize(count);
  for (int i = 0; i < count; ++i) {
    p.data[i].assign(static_cast<std::size_t>(4096 + 1024 * i + 333 * which), static_cast<std::uint8_t>('a' + 10 * which + i));
    ArchiveEntry e{};
    e.data = p.data[i].data();
    e.size = static_cast<std::int32_t>(p.data[i].size());
    std::snprintf(e.name, sizeof e.name, "%c%d.STR", which == 0 ? 'A' : 'B', i);
    p.entries.push_back(e);
  }
  return p;
}

}  // namespace archivesaves
