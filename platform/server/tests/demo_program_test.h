// A demo program on the test's device, driven from outside as a person drives it with the device
// tool (keys, taps, screenshots), that reports what it did line by line in a file of the device.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/geometry.h"
#include "platform/image/image_decode.h"
#include "platform/server/device_screen.h"
#include "platform/server/tests/server_test_support.h"
#include "platform/testing/device_tool.h"

namespace platform::test {

class DemoProgramTest : public ServerTest {
 protected:
  // `program`: the name the device syncs it by; `report`: its report file under the device's fs.
  DemoProgramTest(std::u16string program, std::string report)
      : program_(std::move(program)), report_(std::move(report)) {}

  std::vector<std::string> lines() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(device_.fs() / report_)) return out;
    std::istringstream in(device_.read_file(report_));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Waits (another process: in real time) for the nth line of the report that starts so.
  std::string line_starting(const std::string& start, int nth = 0) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      int seen = 0;
      for (auto& l : lines())
        if (l.rfind(start, 0) == 0 && seen++ == nth) return l;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no line \"" << start << "\"";
    return {};
  }
  int count_starting(const std::string& start) {
    int n = 0;
    for (auto& l : lines()) n += l.rfind(start, 0) == 0;
    return n;
  }
  // The rectangle "left top right bottom" after the first `skip_words` words of a line.
  static RECT rect_in(const std::string& line, int skip_words) {
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < skip_words; ++i) in >> word;
    RECT r{};
    in >> r.left >> r.top >> r.right >> r.bottom;
    return r;
  }

  void settle() { ASSERT_TRUE(server::sync_programs(program_)); }
  void key(const char* name) {
    ASSERT_EQ(run_device_tool({"key", name}).status, 0) << name;
    settle();
  }
  void tap(int x, int y) {
    ASSERT_EQ(run_device_tool({"tap", std::to_string(x), std::to_string(y)}).status, 0);
    settle();
  }

 private:
  std::u16string program_;
  std::string report_;
};

}  // namespace platform::test
