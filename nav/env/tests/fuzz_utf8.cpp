// The helper table's UTF-8 conversions over arbitrary bytes: no write past the destination,
// always terminated, and every unit decoded from valid input encodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nav/env/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  int units = data[0] % 64 + 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto* wide = static_cast<char16_t*>(std::malloc(static_cast<std::size_t>(units) * sizeof(char16_t)));
  if (Helper_Utf8ToWide(text.c_str(), static_cast<int>(text.size()), wide, units) != 1) std::abort();
  std::size_t n = Helper_wcslen(wide);
  if (n >= static_cast<std::size_t>(units)) std::abort();
  int bytes = static_cast<int>(n) * 3 + 1;
  auto* narrow = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes)));
  if (Helper_WideToUtf8(wide, -1, narrow, bytes) != 1) std::abort();
  // Decoding what was encoded gives the same units again (surrogate pairs travel as two
  // three-byte forms, which decode to the same halves).
  auto* again = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
  Helper_Utf8ToWide(narrow, -1, again, static_cast<int>(n) + 1);
  for (std::size_t i = 0; i <= n; ++i)
    if (wide[i] != again[i]) std::abort();
  std::free(again);
  std::free(narrow);
  std::free(wide);
  return 0;
}
