// Golden pictures: a picture just made is compared byte for byte with the one committed beside
// the test; with the environment variable NAV_UPDATE_GOLDEN set (or the one named), the
// committed file is written anew instead, to be looked at before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace platform::test {

// `made`: the bytes of the picture; `where`: what to name in a failure (the file it was written
// to, when there is one).
inline void expect_golden(std::string_view made, const std::filesystem::path& golden, std::string_view where = {},
                          const char* update = "NAV_UPDATE_GOLDEN") {
  if (std::getenv(update)) {
    std::ofstream(golden, std::ios::binary).write(made.data(), static_cast<std::streamsize>(made.size()));
    return;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden << " is missing (" << update << "=1 writes it)";
  const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(expected == made) << (where.empty() ? std::string_view("the picture") : where) << " differs from "
                                << golden << " (" << update << "=1 writes it anew)";
}

// The bytes of a file, empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace platform::test
