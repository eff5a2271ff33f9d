// Runs the build's device tool (bin/device) as a host program, as a person or a script would.
#pragma once

#include <string>
#include <vector>

namespace platform::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it could not start or did not exit
  std::string output;
};

// Runs `device ARGS...` with this process's environment, collects its standard output and
// waits for it to end.
ToolRun run_device_tool(const std::vector<std::string>& args);

}  // namespace platform::test
