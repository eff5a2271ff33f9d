// The stand-ins and `device run`, driven as a person would: the device tool started as a host
// program on a temporary device, its output and exit status read back.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

extern char** environ;

namespace platform::test {
namespace {

struct ToolRun {
  int status = -1;
  std::string output;
};

// Runs build/bin/device with `args` and collects its standard output.
ToolRun run_device_tool(const std::vector<std::string>& args) {
  ToolRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  posix_spawn_file_actions_addclose(&files, out[0]);
  std::string tool = (executable_dir() / "device").string();
  std::vector<char*> argv{tool.data()};
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int err = posix_spawn(&pid, tool.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  if (err == 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(out[0]);
  return run;
}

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
