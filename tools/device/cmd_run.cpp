// device run PROGRAM [ARGS...]: start a phone program on the device (CreateProcess), wait for
// it, print its exit code and end with it. device start PROGRAM [ARGS...]: start it without
// waiting and print its process id (a program that keeps running, such as a service).
// device wait PID [--timeout MS]: wait for a running program of the device by its process id,
// print its exit code and end with it (1 and a message when it cannot be waited for).
//
// PROGRAM is a phone path, or a name without a folder: when it is the file name of exactly one
// entry of the program table that has a folder ("Fenmoor" or "Fenmoor.exe"), that entry's
// phone path starts; any other name is looked for in the current folder and "\Windows" (".exe"
// may be left out). The ARGS are joined by single blanks into the program's command line; to
// hand over a command line with other spacing or quotes exactly, give it as one argument:
// device run '\Windows\tmail.exe' '-to  "a b"'.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "tools/device/command.h"

namespace {

std::u16string file_name_of(std::u16string_view path) {
  const auto slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// The phone program a name on the command line names.
std::u16string resolve_program(const platform::Device& device, const std::string& given) {
  std::u16string name = platform::utf8_to_utf16(given);
  if (name.find_first_of(u"\\/") != std::u16string::npos) return name;
  const auto* table = device.profile().section("programs");
  if (!table) return name;
  std::u16string found;
  int matches = 0;
  for (const auto& entry : table->entries) {
    const std::u16string key = platform::utf8_to_utf16(entry.first);
    if (key.find_first_of(u"\\/") == std::u16string::npos) continue;
    const std::u16string file = file_name_of(key);
    if (platform::equal_nocase(file, name) || platform::equal_nocase(file, name + u".exe")) {
      found = key;
      ++matches;
    }
  }
  return matches == 1 ? found : name;
}

bool start(platform::Device& device, const device_tool::Args& args, PROCESS_INFORMATION& info) {
  std::string line;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i > 1) line += ' ';
    line += args[i];
  }
  const std::u16string program = resolve_program(device, args[0]);
  const std::u16string command_line = platform::utf8_to_utf16(line);
  return CreateProcessW(program.c_str(), command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                        &info);
}

int run(platform::Device& device, const device_tool::Args& args) {
  if (args.empty()) return device_tool::usage_error("run PROGRAM [ARGS...]");
  PROCESS_INFORMATION info{};
  if (!start(device, args, info)) return device_tool::fail("cannot start " + args[0], GetLastError());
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

int start_only(platform::Device& device, const device_tool::Args& args) {
  if (args.empty()) return device_tool::usage_error("start PROGRAM [ARGS...]");
  PROCESS_INFORMATION info{};
  // The program outlives the tool: it gets no part of the tool's input and output, so whoever
  // reads the tool's output sees it end.
  std::fflush(stdout);
  std::fflush(stderr);
  int saved[3];
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd = 0; fd < 3; ++fd) {
    saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (null >= 0) ::dup2(null, fd);
  }
  const bool started = start(device, args, info);
  const DWORD error = GetLastError();
  for (int fd = 0; fd < 3; ++fd)
    if (saved[fd] >= 0) {
      ::dup2(saved[fd], fd);
      ::close(saved[fd]);
    }
  if (null >= 0) ::close(null);
  if (!started) return device_tool::fail("cannot start " + args[0], error);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  std::printf("process %lu\n", static_cast<unsigned long>(info.dwProcessId));
  return 0;
}

int wait(platform::Device&, const device_tool::Args& args) {
  static constexpr const char* kUsage = "wait PID [--timeout MS]";
  DWORD id = 0;
  DWORD timeout = INFINITE;
  for (std::size_t i = 0; i < args.size(); ++i) {
    DWORD& value = args[i] == "--timeout" && i + 1 < args.size() ? timeout : id;
    const std::string& text = &value == &timeout ? args[++i] : args[i];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return device_tool::usage_error(kUsage);
  }
  if (id == 0) return device_tool::usage_error(kUsage);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  if (!process) return device_tool::fail("no process " + std::to_string(id), GetLastError());
  DWORD code = 0;
  const DWORD waited = WaitForSingleObject(process, timeout);
  if (waited != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code)) {
    const DWORD error = waited == WAIT_TIMEOUT ? ERROR_TIMEOUT : GetLastError();
    CloseHandle(process);
    return device_tool::fail("cannot wait for process " + std::to_string(id), error);
  }
  CloseHandle(process);
  std::printf("exit code %ld\n", static_cast<long>(static_cast<LONG>(code)));
  return static_cast<int>(code);
}

device_tool::DeviceCommand run_command("run", "run PROGRAM [ARGS...]", run);
device_tool::DeviceCommand wait_command("wait", "wait PID [--timeout MS]", wait);
device_tool::DeviceCommand start_command("start", "start PROGRAM [ARGS...]", start_only);

}  // namespace
