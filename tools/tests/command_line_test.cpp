// The tools as a person meets them on the command line: each answers --help with its usage,
// and a device profile that cannot be parsed stops the device tool and the programs before
// they touch the device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

TEST(ToolHelp, EveryToolPrintsItsUsageAndEndsWithZero) {
  for (std::string tool :
       {"device", "device-server", "rescomp", "package", "standin", "fixture-server", "nmea-replay", "htmlview", "feedtool", "mapgen",
        "map-fixture", "first-paint"}) {
    ToolRun run = run_tool(tool, {"--help"});
    EXPECT_EQ(run.status, 0) << tool << ": " << run.errors;
    EXPECT_TRUE(run.output.starts_with("usage:")) << tool << ": " << run.output;
    // The blank after the name matters: "device-server" in the output would not pass for "device".
    EXPECT_NE(run.output.find(tool + " "), std::string::npos) << tool << ": " << run.output;
    EXPECT_EQ(run.errors, "") << tool;
  }
}

// Every path under the device with its kind, size and time: what a change would show in.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  // Keyed by relative path and sorted, so two snapshots of the same tree can be compared with ==.
  std::map<std::string, std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::ostringstream facts;
    // The type is that of a link itself, not of its target. Size is asked of regular files only,
    // since file_size fails on directories. The write time also shows a file rewritten at the same
    // length.
    facts << static_cast<int>(e.symlink_status().type()) << " "
          << (e.is_regular_file() ? e.file_size() : 0) << " " << e.last_write_time().time_since_epoch().count();
    out[std::filesystem::relative(e.path(), root).string()] = facts.str();
  }
  return out;
}

TEST(UnusableProfile, StopsTheToolAndEveryProgramWithTheFileTheLineAndTheReasonAndChangesNothing) {
  // Each text appends a section header and then one bad line, and the reason quotes what was
  // refused. In "55,0" the error code is fine but the count 0 is not above 0.
  struct Case {
    const char* appended;
    const char* reason;
  } cases[] = {
      {"[screen]\nwidth 240\n", "not a \"[section]\", a \"key = value\" or a comment: \"width 240\""},
      {"[faults]\nfile.open = garbage\n", "a fault is error[,times[,from]] or kill[,pass] (an error code and counts, each above 0), not \"garbage\""},
      {"[faults]\nfile.open = 0\n", "a fault is error[,times[,from]] or kill[,pass] (an error code and counts, each above 0), not \"0\""},
      {"[faults]\nserial.open = 55,0\n", "a fault is error[,times[,from]] or kill[,pass] (an error code and counts, each above 0), not \"55,0\""},
      {"[faults]\nfile.write:\\Nav\\x = kill,x\n",
       "a fault is error[,times[,from]] or kill[,pass] (an error code and counts, each above 0), not \"kill,x\""},
      {"[faults]\nfile.write = 29,1,2,3\n",
       "a fault is error[,times[,from]] or kill[,pass] (an error code and counts, each above 0), not \"29,1,2,3\""},
  };
  for (const auto& c : cases) {
    // A fresh device for each case keeps earlier bad lines out of the profile.
    TempDevice device;
    const auto profile = device.device().profile_path();
    std::string text;
    {
      // The inner block closes the reader before the profile is opened for appending.
      std::ifstream in(profile, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 2;  // the appended second line
    std::ofstream(profile, std::ios::app) << c.appended;
    // Taken after the append, so that the test's own edit doesn't count as a change.
    const auto before = snapshot(device.root());
    const std::string expected = profile.string() + ":" + std::to_string(line) + ": " + c.reason;

    for (auto [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"device", {"init"}}, {"device", {"run", "\\Windows\\iexplore.exe"}}, {"standin", {}}, {"ctldemo", {}}}) {
      ToolRun run = run_tool(program, args);
      EXPECT_EQ(run.status, 1) << program << " " << c.appended;
      EXPECT_NE(run.errors.find(expected), std::string::npos) << program << ": " << run.errors << "\nnot: " << expected;
    }
    // One comparison covers all four runs: a failure names the case, not the program that changed
    // the device.
    EXPECT_EQ(before, snapshot(device.root())) << c.appended;
  }
}

}  // namespace
}  // namespace platform::test
