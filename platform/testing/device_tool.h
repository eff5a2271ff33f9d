// Runs the build's tools (bin/device, bin/feedtool ...) as host programs, as a person or a script would.
#pragma once

#include <string>
#include <vector>

namespace platform::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it could not start or did not exit
  std::string output;
};

// Runs the build's program `name` (from bin/) with ARGS and this process's environment, collects
// its standard output and waits for it to end.
ToolRun run_build_program(const std::string& name, const std::vector<std::string>& args);

// run_build_program("device", ARGS).
ToolRun run_device_tool(const std::vector<std::string>& args);

}  // namespace platform::test
