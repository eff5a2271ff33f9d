/*
 * Starts programs from the executable's directory and reads what they print through a pipe.
 * run_tool collects everything and returns after the program's end, while RunningTool keeps the
 * pipe open and hands out lines as they come. In RunningTool a positive pid_ means a child that
 * has not been waited for yet, and stop(), wait() and the destructor all go by it.
 */
#include "platform/testing/device_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/device/device.h"

extern char** environ;

namespace platform::test {

namespace {

// Starts the build's tool `name` with `args` and the file actions given; posix_spawn's result.
int spawn_tool(const std::string& name, const std::vector<std::string>& args, const posix_spawn_file_actions_t* files,
               pid_t* pid) {
  std::string tool = (executable_dir() / name).string();
  // argv needs writable char pointers, so it points into these copies, which must live until
  // posix_spawn returns.
  std::vector<std::string> copies(args);
  std::vector<char*> argv{tool.data()};
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  return posix_spawn(pid, tool.c_str(), files, nullptr, argv.data(), environ);
}

}  // namespace

ToolRun run_tool(const std::string& name, const std::vector<std::string>& args) {
  ToolRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  // Standard error goes to a memory file, read once the program has ended.
  const int err_file = ::memfd_create("tool-errors", MFD_CLOEXEC);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The copy made by dup2 stays open in the tool, while both original ends close at its exec.
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  if (err_file >= 0) posix_spawn_file_actions_adddup2(&files, err_file, 2);
  pid_t pid = -1;
  int err = spawn_tool(name, args, &files, &pid);
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  char buffer[4096];
  // The output ends only when no write end is left open, hence the close of ours before this loop.
  // Reading comes before waitpid because a tool that fills the pipe would otherwise block and
  // never end.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (err == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.wait_status = status;
  }
  // The tool's descriptor shares its file offset with ours, which therefore stands behind the last
  // byte written until it is set back.
  if (err_file >= 0) {
    ::lseek(err_file, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(err_file, buffer, sizeof buffer)) > 0;) run.errors.append(buffer, static_cast<std::size_t>(n));
    ::close(err_file);
  }
  return run;
}

RunningTool::RunningTool(const std::string& name, const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, out[1], 1);
  pid_t pid = -1;
  if (spawn_tool(name, args, &files, &pid) == 0) {
    pid_ = pid;
    started_ = true;
  }
  posix_spawn_file_actions_destroy(&files);
  ::close(out[1]);
  // Kept even when the start failed: no write end is open then, so line() finds the end of the
  // output at once.
  out_ = out[0];
}

RunningTool::~RunningTool() {
  stop();
  if (out_ >= 0) ::close(out_);
}

// Serves buffered_ first, since one read may bring several lines: from "a\nb\n" this call returns
// "a" and the next "b" without reading. The timeout counts anew for each poll, so a line that
// arrives in pieces may take longer in all.
std::string RunningTool::line(int timeout_ms) {
  for (;;) {
    const std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    pollfd p{out_, POLLIN, 0};
    const int ready = out_ < 0 ? 0 : ::poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    char buffer[4096];
    const ssize_t n = ready > 0 ? ::read(out_, buffer, sizeof buffer) : 0;
    if (n <= 0) return {};
    buffered_.append(buffer, static_cast<std::size_t>(n));
  }
}

int RunningTool::wait() {
  if (pid_ > 0) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The pid may be reused once the child is reaped. Forgetting it keeps a later stop() from
    // signalling a stranger, and later calls return the stored status.
    pid_ = -1;
  }
  return status_;
}

int RunningTool::stop() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  return wait();
}

ToolRun run_device_tool(const std::vector<std::string>& args) { return run_tool("device", args); }

std::optional<image::Picture> device_shot(const std::filesystem::path& png, const std::string& window) {
  std::vector<std::string> args{"shot"};
  if (!window.empty()) args.push_back(window);
  args.push_back(png.string());
  // Checked before the file is read, so a picture left by an earlier run is not taken for this
  // one's.
  if (run_device_tool(args).status != 0) return std::nullopt;
  std::ifstream in(png, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto picture = image::decode(bytes, image::Limits{});
  if (!picture) return std::nullopt;
  return *picture;
}

}  // namespace platform::test
