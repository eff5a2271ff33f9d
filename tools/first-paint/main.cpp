// first-paint: how long a program takes from its start to its first picture on a fresh device.
//
//   first-paint [--page MS] [--phone PATH] PROGRAM [ARGS...]
//
// Makes a fresh device in a temporary folder and starts its server (device init, device sync)
// before the clock starts, and prints the server's start apart. Then it notes the time, forks
// and execs PROGRAM (a path, a program beside this tool, or one on PATH) with DEVICE_ROOT and
// PHONE_PROGRAM (--phone, else "\Program Files\Wayfell\Wayfell.exe" for Wayfell and
// wayfell_recorder and "\Windows\NAME.exe" for others), and polls the device server until a
// window of the program is visible and the device screen under it holds a pixel that is not
// the black desktop: "first paint: N ms". With --page MS it then also waits for a sync of the
// program with that quiet span ("page: N ms", from the start). It closes the program (WM_CLOSE
// to its windows) and prints its peak RSS from wait4 ("peak rss: N KB"). A program that opens
// no window before it ends gives "exit: N ms" instead of the first paint.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/server/device_screen.h"

namespace {

constexpr const char* kUsage =
    "usage: first-paint [--page MS] [--phone PATH] PROGRAM [ARGS...]\n"
    "  Starts PROGRAM on a fresh device and prints the milliseconds to its first paint (or to its\n"
    "  exit when it opens no window), with --page also to a sync with MS of quiet, and its peak RSS.\n";

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const auto beside = platform::executable_dir() / name;
  if (std::filesystem::exists(beside)) return beside.string();
  if (const char* path = std::getenv("PATH")) {
    std::string all = path;
    for (std::size_t from = 0; from <= all.size();) {
      const std::size_t colon = std::min(all.find(':', from), all.size());
      const auto candidate = std::filesystem::path(all.substr(from, colon - from)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      from = colon + 1;
    }
  }
  return name;
}

// Runs a program to its end with the device in the environment. -> its exit status.
int run(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 1);  // its report is not ours
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's first visible window with a painted pixel under it (below the title strip).
bool painted(const std::u16string& phone) {
  (void)platform::server::sync_programs(phone, 1);  // brings its pictures up to date
  auto windows = platform::server::device_windows();
  if (!windows) return false;
  auto screen = platform::server::device_screen();
  if (!screen) return false;
  for (const auto& w : *windows) {
    if (!w.visible || !platform::equal_nocase(w.program, phone)) continue;
    const int top = std::max<int>(w.rect.top, 26), bottom = std::min<int>(w.rect.bottom, screen->height());
    const int left = std::max<int>(w.rect.left, 0), right = std::min<int>(w.rect.right, screen->width());
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* row = screen->row(y);
      for (int x = left; x < right; ++x)
        if (row[2 * x] || row[2 * x + 1]) return true;
    }
  }
  return false;
}

void close_windows(const std::u16string& phone) {
  if (auto windows = platform::server::device_windows())
    for (const auto& w : *windows)
      if (platform::equal_nocase(w.program, phone) && !w.owner) PostMessageW(w.window, WM_CLOSE, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<unsigned> page;
  std::string phone;
  int first = 1;
  for (; first < argc && argv[first][0] == '-'; ++first) {
    const std::string a = argv[first];
    if (a == "--help") return std::fputs(kUsage, stdout), 0;
    if (a == "--page" && first + 1 < argc) {
      page = static_cast<unsigned>(std::strtoul(argv[++first], nullptr, 10));
    } else if (a == "--phone" && first + 1 < argc) {
      phone = argv[++first];
    } else {
      return std::fputs(kUsage, stderr), 2;
    }
  }
  if (first >= argc) return std::fputs(kUsage, stderr), 2;
  const std::string name = argv[first];
  const std::string program = find_program(name);
  if (phone.empty()) {
    const std::string base = std::filesystem::path(name).filename().string();
    phone = base == "Wayfell" || base == "wayfell_recorder" ? "\\Program Files\\Wayfell\\Wayfell.exe"
                                                           : "\\Windows\\" + base + ".exe";
  }
  const std::u16string phone16 = platform::utf8_to_utf16(phone);

  char folder[] = "/tmp/first-paint-XXXXXX";
  if (!::mkdtemp(folder)) return std::perror("first-paint: mkdtemp"), 1;
  const std::string root = std::string(folder) + "/device";
  ::setenv("DEVICE_ROOT", root.c_str(), 1);
  const std::string tool = (platform::executable_dir() / "device").string();
  const auto server_start = Clock::now();
  if (run({tool, "init"}) != 0 || run({tool, "sync"}) != 0) {
    std::fprintf(stderr, "first-paint: cannot make the device\n");
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::printf("server start: %.1f ms\n", ms_since(server_start));

  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("PHONE_PROGRAM", phone.c_str(), 1);
    std::vector<char*> args{const_cast<char*>(program.c_str())};
    for (int i = first + 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  bool ended = false;
  for (;;) {
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
      ended = true;
      std::printf("exit: %.1f ms\n", ms_since(start));
      break;
    }
    if (painted(phone16)) {
      std::printf("first paint: %.1f ms\n", ms_since(start));
      break;
    }
    if (ms_since(start) > 30'000) {
      std::fprintf(stderr, "first-paint: no paint within 30 s\n");
      break;
    }
  }
  if (!ended) {
    if (page) {
      if (platform::server::sync_programs(phone16, 30'000, *page))
        std::printf("page: %.1f ms\n", ms_since(start));
      else
        std::fprintf(stderr, "first-paint: the page did not settle\n");
    }
    close_windows(phone16);
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
      if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
    }
  }
  std::printf("peak rss: %ld KB\n", usage.ru_maxrss);
  std::filesystem::remove_all(folder);
  return 0;
}
