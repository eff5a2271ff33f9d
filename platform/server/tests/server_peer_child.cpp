// The other program of the server tests. Its command line is one verb and its arguments;
// results go into files under the device's "\" ("peer-<tag>.txt"). Every wait is bounded (two
// minutes) and ends early when the device folder goes, so a failed test leaves nothing running.
//
//   ids TAG                      writes "<thread id> <window handle> <process id>"
//   hold-mutex NAME TAG          creates NAME owned, writes "ready", waits to be killed
//   hold-handle NAME TAG         creates NAME not owned, writes "ready", waits for "go-TAG"
//   wait-semaphore NAME MS       exits 0 when it got the semaphore within MS, else 1
//   pulse NAME                   pulses the event NAME
//   set-event NAME               sets the event NAME
//   map-create NAME TAG          creates a 4 KiB block, writes "from A" at 0, writes "ready",
//                                waits for "go-TAG", exits 0 when offset 100 reads "from B"
//   map-open NAME                opens NAME only, exits 0 when offset 0 reads "from A" (after
//                                writing "from B" at 100)
//   open-wait ID TAG             opens process ID, waits for it, writes and exits with its code
//   terminate ID CODE            opens process ID and terminates it with CODE
//   notify SECONDS PROGRAM ARGS  sets a CNT_TIME notification SECONDS ahead that starts
//                                PROGRAM with ARGS (the rest of the line)
//   wait TAG CODE                writes "ready", waits for "go-TAG", exits with CODE
//   linger TAG SECONDS           writes "ready", sleeps SECONDS without looking at the device,
//                                exits 0
//   (anything else)              writes the command line to "peer-started.txt" and exits 0
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/kernel.h"
#include "platform/base/ids.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "platform/kernel/command_line.h"

namespace {

std::shared_ptr<platform::Device> device;

void write_file(const std::string& name, const std::string& text) {
  auto fd = platform::open_beneath(*device, name + ".tmp", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd) return;
  [[maybe_unused]] auto n = ::write(*fd, text.data(), text.size());
  ::close(*fd);
  std::filesystem::rename(device->fs_root() / (name + ".tmp"), device->fs_root() / name);
}

bool exists(const std::string& name) { return std::filesystem::exists(device->fs_root() / name); }

// Waits for the file; false when two minutes pass or the device goes.
bool wait_for_file(const std::string& name) {
  auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!exists(name)) {
    if (std::chrono::steady_clock::now() > until || !std::filesystem::exists(device->root())) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ready(const std::string& tag) { write_file("peer-" + tag + ".txt", "ready " + std::to_string(::getpid())); }

DWORD number(const std::string& s) {
  long long v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return static_cast<DWORD>(v);
}

std::u16string u16(const std::string& s) { return platform::utf8_to_utf16(s); }

}  // namespace

int main() {
  device = platform::current_device();
  if (!device) return 101;
  const std::string line = platform::utf16_to_utf8(platform::program_start().command_line);
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  const std::string verb = words.empty() ? "" : words[0];
  auto arg = [&](std::size_t i) { return i < words.size() ? words[i] : std::string(); };

  if (verb == "ids") {
    DWORD thread = GetCurrentThreadId();
    DWORD window = platform::allocate_window_handle();
    write_file("peer-" + arg(1) + ".txt",
               std::to_string(thread) + " " + std::to_string(window) + " " + std::to_string(GetCurrentProcessId()));
    return 0;
  }
  if (verb == "hold-mutex" || verb == "hold-handle") {
    HANDLE m = CreateMutexW(nullptr, verb == "hold-mutex", u16(arg(1)).c_str());
    if (!m) return 2;
    ready(arg(2));
    if (verb == "hold-mutex") {
      for (;;) {
        if (!wait_for_file("never-" + arg(2))) return 3;
      }
    }
    return wait_for_file("go-" + arg(2)) ? 0 : 3;
  }
  if (verb == "wait-semaphore") {
    HANDLE s = CreateSemaphoreW(nullptr, 0, 10, u16(arg(1)).c_str());
    if (!s) return 2;
    return WaitForSingleObject(s, number(arg(2))) == WAIT_OBJECT_0 ? 0 : 1;
  }
  if (verb == "pulse" || verb == "set-event") {
    HANDLE e = OpenEventW(EVENT_ALL_ACCESS, FALSE, u16(arg(1)).c_str());
    if (!e) return 2;
    return (verb == "pulse" ? PulseEvent(e) : SetEvent(e)) ? 0 : 3;
  }
  if (verb == "map-create") {
    HANDLE m = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, u16(arg(1)).c_str());
    if (!m || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!p) return 3;
    std::strcpy(p, "from A");
    ready(arg(2));
    if (!wait_for_file("go-" + arg(2))) return 4;
    return std::strcmp(p + 100, "from B") == 0 ? 0 : 5;
  }
  if (verb == "map-open") {
    HANDLE m = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, u16(arg(1)).c_str());
    if (!m) return 2;
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
    if (!p) return 3;
    std::strcpy(p + 100, "from B");
    return std::strcmp(p, "from A") == 0 ? 0 : 5;
  }
  if (verb == "open-wait") {
    HANDLE p = OpenProcess(PROCESS_ALL_ACCESS, FALSE, number(arg(1)));
    if (!p) return 200;
    if (WaitForSingleObject(p, 120'000) != WAIT_OBJECT_0) return 201;
    DWORD code = 0;
    if (!GetExitCodeProcess(p, &code)) return 202;
    write_file("peer-" + arg(2) + ".txt", std::to_string(code));
    return static_cast<int>(code);
  }
  if (verb == "terminate") {
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, number(arg(1)));
    if (!p) return 200;
    return TerminateProcess(p, number(arg(2))) ? 0 : 201;
  }
  if (verb == "notify") {
    std::int64_t now = 0;
    SYSTEMTIME t{};
    GetLocalTime(&t);
    platform::systemtime_local_to_unix_ms(t, now);
    SYSTEMTIME at = platform::unix_ms_to_systemtime_local(now + 1000 * static_cast<std::int64_t>(number(arg(1))));
    std::u16string program = u16(arg(2));
    std::string rest;
    for (std::size_t i = 3; i < words.size(); ++i) rest += (i > 3 ? " " : "") + words[i];
    std::u16string args = u16(rest);
    CE_NOTIFICATION_TRIGGER trigger{};
    trigger.dwSize = sizeof trigger;
    trigger.dwType = CNT_TIME;
    trigger.lpszApplication = program.data();
    trigger.lpszArguments = args.data();
    trigger.stStartTime = at;
    trigger.stEndTime = at;
    return CeSetUserNotificationEx(nullptr, &trigger, nullptr) ? 0 : 2;
  }
  if (verb == "linger") {
    ready(arg(1));
    std::this_thread::sleep_for(std::chrono::seconds(number(arg(2))));
    return 0;
  }
  if (verb == "wait") {
    ready(arg(1));
    return wait_for_file("go-" + arg(1)) ? static_cast<int>(number(arg(2))) : 3;
  }
  write_file("peer-started.txt", line);
  return 0;
}
