// Runs the build's programs (the device tool bin/device among them) as host programs, as a
// person or a script would.
#pragma once

#include <string>
#include <vector>

namespace platform::test {

struct ToolRun {
  int status = -1;  // the exit status; -1 when it could not start or did not exit
  std::string output;
  std::string errors;  // what it wrote to its standard error
};

// Runs the program `name` of the build's bin/ with ARGS and this process's environment,
// collects its standard output and error and waits for it to end.
ToolRun run_build_program(const std::string& name, const std::vector<std::string>& args);

// `device ARGS...`.
ToolRun run_device_tool(const std::vector<std::string>& args);

}  // namespace platform::test
