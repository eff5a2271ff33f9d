#include "platform/kernel/command_line.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/kernel/process_start.h"

namespace platform {

namespace {

std::optional<long> env_number(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  long value = 0;
  auto end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The host arguments after the program's name, joined by single blanks.
std::u16string arguments_from_host() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string joined;
  std::size_t start = all.find('\0');  // skip argv[0]
  while (start != std::string::npos && start + 1 < all.size()) {
    auto end = all.find('\0', start + 1);
    if (!joined.empty()) joined += ' ';
    joined += all.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
    start = end;
  }
  return utf8_to_utf16(joined);
}

ProgramStart read_start() {
  ProgramStart start;
  if (const char* line = std::getenv(kEnvCommandLine)) start.command_line = utf8_to_utf16(line);
  else start.command_line = arguments_from_host();
  if (const char* self = std::getenv(kEnvProgram)) start.phone_path = utf8_to_utf16(self);
  start.show_command = static_cast<int>(env_number(kEnvShowCommand).value_or(SW_SHOW));
  return start;
}

// The exit report: the starter gave us one end of a pipe; on exit the whole code goes there.
int report_fd = -1;
pid_t report_pid = 0;

void report_exit(int status, void*) {
  if (report_fd < 0 || getpid() != report_pid) return;  // a forked copy does not speak for us
  std::uint32_t code = static_cast<std::uint32_t>(status);
  [[maybe_unused]] auto n = ::write(report_fd, &code, sizeof code);
}

struct ExitReport {
  ExitReport() {
    auto fd = env_number(kEnvExitFd);
    ::unsetenv(kEnvExitFd);  // never handed on to a program this one starts another way
    struct stat st {};
    if (!fd || *fd < 0 || ::fstat(static_cast<int>(*fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    report_fd = static_cast<int>(*fd);
    report_pid = getpid();
    ::fcntl(report_fd, F_SETFD, FD_CLOEXEC);
    ::on_exit(report_exit, nullptr);
    // Started by the device server (the one starter that hands over an exit report): a program
    // does not outlive its device, so it ends with the server, also when that is killed. A
    // server already gone has left it to init.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1) ::_exit(128 + SIGKILL);
  }
};
ExitReport exit_report;

}  // namespace

const ProgramStart& program_start() {
  static const ProgramStart start = read_start();
  return start;
}

}  // namespace platform

LPWSTR GetCommandLineW() {
  // The phone hands out a writable buffer; this copy lives as long as the process.
  static std::u16string* line = new std::u16string(platform::program_start().command_line);
  return line->data();
}
