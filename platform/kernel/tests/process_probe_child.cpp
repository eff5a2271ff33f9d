// A program that process tests start. It writes what it received into "\probe-<id>.json" (its
// device process id)
// on the device and exits with the number its command line begins with (0 without one).
// A command line "wait N" first waits until the file "\probe-go" exists (at most two minutes,
// and no longer than the device does).
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "platform/kernel/command_line.h"

namespace {

int leading_number(std::string_view text) {
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool go_file_exists(const platform::Device& device) {
  auto fd = platform::open_beneath(device, "probe-go", O_RDONLY);
  if (!fd) return false;
  ::close(*fd);
  return true;
}

}  // namespace

int main() {
  // Descriptors open on entry beyond the standard three (the starter should pass none).
  std::vector<int> open_descriptors;
  for (int fd = 3; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) open_descriptors.push_back(fd);

  auto device = platform::current_device();
  if (!device) return 101;
  const auto& start = platform::program_start();
  const char* root = std::getenv("DEVICE_ROOT");
  nlohmann::json record = {
      {"command_line", platform::utf16_to_utf8(start.command_line)},
      {"get_command_line", platform::utf16_to_utf8(GetCommandLineW())},
      {"program", platform::utf16_to_utf8(start.phone_path)},
      {"show_command", start.show_command},
      {"process_id", GetCurrentProcessId()},
      {"host_pid", static_cast<long>(getpid())},
      {"thread_id", GetCurrentThreadId()},
      {"device_root", root ? root : ""},
      {"open_descriptors", open_descriptors},
  };

  std::string text = record.dump();
  auto name = "probe-" + std::to_string(GetCurrentProcessId()) + ".json";
  auto fd = platform::open_beneath(*device, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return 102;
  if (::write(*fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return 103;
  ::close(*fd);

  std::string line = platform::utf16_to_utf8(start.command_line);
  if (line.rfind("wait", 0) == 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!go_file_exists(*device)) {
      // A test that failed half-way removes its device: do not outlive it.
      if (std::chrono::steady_clock::now() > until || !std::filesystem::exists(device->root())) return 104;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return leading_number(std::string_view(line).substr(std::min<std::size_t>(5, line.size())));
  }
  return leading_number(line);
}
