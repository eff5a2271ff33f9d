// Every input the device tool gives the device (its commands, and the view's mouse and keys) is
// one journal record, so that a test or a person can tell where an input came from:
//   input.pen  {"source", "action": tap|drag|down|move|up, "points": [[x, y], ...]}
//   input.key  {"source", "key": virtual key, "action": press|down|up[, "repeat": N when above 1]}
//   input.char {"source", "text"}
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace device_tool {

inline constexpr char kFromTool[] = "tool";
inline constexpr char kFromView[] = "view";

using Points = std::vector<std::pair<int, int>>;

void journal_pen(std::string_view source, std::string_view action, const Points& points);
void journal_key(std::string_view source, unsigned virtual_key, std::string_view action, int repeat = 1);
void journal_char(std::string_view source, std::string_view text);

}  // namespace device_tool
