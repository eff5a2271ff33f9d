// DrawText's line layout, apart from drawing: which units of a text go on which line, from the
// advance of each unit. Rules in api/gdi.h (DrawTextW).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/api/types.h"

namespace platform::text {

struct LayoutLine {
  std::size_t begin = 0, end = 0;  // the units drawn on this line
  int width = 0;                   // of those units, and of the ellipsis when it follows
  bool ellipsis = false;           // "..." is drawn after the units
};

struct LayoutRequest {
  std::u16string_view text;
  const std::vector<int>* advances = nullptr;  // one a unit
  int width = 0;                               // of the rectangle
  int height = 0;                              // of the rectangle
  int line_height = 1;
  int ellipsis_width = 0;
  UINT format = 0;  // DT_ flags
};

std::vector<LayoutLine> layout_lines(const LayoutRequest& request);

// Prefix marks: "&x" draws x underlined, "&&" draws "&", a last lone "&" draws nothing.
// `underlined` receives the indices (in the result) of the underlined units.
std::u16string strip_prefixes(std::u16string_view text, std::vector<std::size_t>& underlined);

}  // namespace platform::text
