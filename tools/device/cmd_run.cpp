// device run PROGRAM [ARGS...]: start a phone program on the device (CreateProcess), wait for
// it, print its exit code and end with it. PROGRAM is a phone path, or a file name looked for in
// "\" and then "\Windows" (".exe" may be left out). The ARGS are joined by single blanks into the
// program's command line; to hand over a command line with other spacing or quotes exactly,
// give it as one argument: device run '\Windows\tmail.exe' '-to  "a b"'.
#include <cstdio>
#include <string>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "tools/device/command.h"

namespace {

int run(platform::Device&, const device_tool::Args& args) {
  if (args.empty()) return device_tool::usage_error("run PROGRAM [ARGS...]");
  std::string line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) line += ' ';
    line += args[i];
  }
  auto program = platform::utf8_to_utf16(args[0]);
  auto command_line = platform::utf8_to_utf16(line);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                      &info))
    return device_tool::fail("cannot start " + args[0], GetLastError());
  CloseHandle(info.hThread);
  DWORD code = 0;
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(info.hProcess, &code)) {
    DWORD error = GetLastError();
    CloseHandle(info.hProcess);
    return device_tool::fail("cannot wait for " + args[0], error);
  }
  CloseHandle(info.hProcess);
  std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
  return static_cast<int>(code);
}

device_tool::DeviceCommand command("run", "run PROGRAM [ARGS...]", run);

}  // namespace
