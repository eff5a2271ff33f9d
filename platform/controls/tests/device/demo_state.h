// What the controls demo writes of its controls on the device ("ctldemo.txt"), read as the
// scenario tests that drive it from outside read it.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "platform/api/user.h"
#include "platform/testing/temp_device.h"

namespace platform::test {

// "ID what" -> the rest of the line.
inline std::map<std::string, std::string> demo_state(const TempDevice& device) {
  std::map<std::string, std::string> out;
  std::istringstream in(device.read_file("ctldemo.txt"));
  for (std::string line; std::getline(in, line);) {
    auto first = line.find(' '), second = line.find(' ', first + 1);
    if (second == std::string::npos) second = line.size();
    out[line.substr(0, second)] = second < line.size() ? line.substr(second + 1) : "";
  }
  return out;
}

// A control's rectangle on the screen.
inline RECT demo_rect(const TempDevice& device, int id) {
  std::istringstream in(demo_state(device)[std::to_string(id) + " rect"]);
  RECT r{};
  in >> r.left >> r.top >> r.right >> r.bottom;
  return r;
}

}  // namespace platform::test
