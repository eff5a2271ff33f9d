// The stand-ins and `device run`, driven as a person would: the device tool started as a host
// program on a temporary device, its output and exit status read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/testing/device_tool.h"
#include "platform/testing/temp_device.h"

namespace platform::test {
namespace {

std::vector<nlohmann::json> events(const Device& device, const std::string& name) {
  std::vector<nlohmann::json> out;
  for (auto& record : read_journal(device))
    if (record.value("event", "") == name) out.push_back(record);
  return out;
}

TEST(Standin, RecordsItsStartAndEndsWithZero) {
  TempDevice device;
  // Several arguments are joined by single blanks; one argument is handed over as it is.
  auto run = run_device_tool({"run", "\\windows\\TMAIL.EXE", "-to", "a  \"b\"", "中文"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "exit code 0\n");
  run = run_device_tool({"run", "\\Program Files\\SiRFAGPSDemo\\SiRFAGPSDemo.exe", "/si"});
  EXPECT_EQ(run.status, 0);

  auto starts = events(device.device(), "standin.start");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]["path"], "\\Windows\\tmail.exe");
  EXPECT_EQ(starts[0]["command_line"], "-to a  \"b\" 中文");
  EXPECT_EQ(starts[1]["path"], "\\Program Files\\SiRFAGPSDemo\\SiRFAGPSDemo.exe");
  EXPECT_EQ(starts[1]["command_line"], "/si");

  auto journalled = events(device.device(), "process.start");
  ASSERT_EQ(journalled.size(), 2u);
  EXPECT_EQ(journalled[0]["command_line"], "-to a  \"b\" 中文");
  EXPECT_EQ(journalled[0]["process_id"], starts[0]["pid"]);
}

TEST(DeviceRun, PrintsAndReturnsTheExitCode) {
  TempDevice device;
  ASSERT_TRUE(device.device().update_setting("programs", "probe.exe", "${bin}/kernel_process_probe_child"));
  device.write_file("probe.exe", "");
  auto run = run_device_tool({"run", "probe", "42"});
  EXPECT_EQ(run.status, 42);
  EXPECT_EQ(run.output, "exit code 42\n");

  run = run_device_tool({"run", "\\Windows\\nothere.exe"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "");
  run = run_device_tool({"run"});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
}  // namespace platform::test
