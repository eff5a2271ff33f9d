// Runs the build's tools (bin/device, bin/htmlview ...) as host programs, as a person or a
// script would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image_decode.h"

namespace platform::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it could not start or did not exit
  int wait_status = -1;  // the wait status (how it ended: killed_by_sigkill); -1 when it did not start
  std::string output;
  std::string errors;  // its standard error
};

// Runs the build's program `name` (beside the test) with ARGS... and this process's
// environment, collects its standard output and error and waits for it to end.
ToolRun run_tool(const std::string& name, const std::vector<std::string>& args);

// The build's program `name` started with ARGS... and this process's environment, running
// beside the test: its standard output is read line by line, its standard error is the test's.
// The destructor ends it (SIGTERM) and waits for it when it still runs.
class RunningTool {
 public:
  RunningTool(const std::string& name, const std::vector<std::string>& args);
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  bool started() const { return started_; }
  int pid() const { return pid_; }
  // The next line of its output without the line end; empty at the end of the output or when
  // none comes within `timeout_ms`.
  std::string line(int timeout_ms = 10000);
  // Waits for its end: the exit status, -1 when it did not exit by itself.
  int wait();
  // SIGTERM, then its end as wait() gives it.
  int stop();

 private:
  int pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  bool started_ = false;
  std::string buffered_;
};

// Runs `device ARGS...` with this process's environment, collects its standard output and
// waits for it to end.
ToolRun run_device_tool(const std::vector<std::string>& args);

// `device shot [WINDOW] PNG`: writes the screen (or one window) to `png` and answers the picture
// decoded, or nothing when the tool failed or wrote no picture.
std::optional<image::Picture> device_shot(const std::filesystem::path& png, const std::string& window = {});

}  // namespace platform::test
