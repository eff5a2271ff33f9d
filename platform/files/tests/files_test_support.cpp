/*
 * Starts files_share_child with pipes as its standard input and output, and lists device folders
 * in sorted order. The constructor spawns, line() gathers the answers, and release() ends the
 * input so that a holding helper can finish before wait() reaps it; the destructor keeps that
 * order, since waiting first would block.
 */
#include "platform/files/tests/files_test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/device/device.h"

extern char** environ;

namespace files_test {

std::vector<std::string> FilesTest::listing(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dev.fs() / relative)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Child::Child(const std::vector<std::string>& args) {
  int in[2], out[2];
  // Close-on-exec keeps these descriptors out of the children: a helper that inherited the write
  // end of its own input would never see it end. The dup2 copies at 0 and 1 survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string program = (platform::executable_dir() / "files_share_child").string();
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) throw std::runtime_error("spawn");
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
}

Child::~Child() {
  release();
  if (pid_ > 0) wait();
  if (from_child_ >= 0) ::close(from_child_);
}

std::string Child::line() {
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      auto l = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return l;
    }
    char chunk[256];
    ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    // At end of file or on a read error an unfinished last line is still handed over; later calls
    // then give "".
    if (n <= 0) return std::exchange(buffered_, {});
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Child::release() {
  if (to_child_ >= 0) ::close(to_child_);
  to_child_ = -1;
}

void Child::kill_hard() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Returns the raw waitpid status, so exit code 3 reads as 0x300, and 0 once the child was already
// reaped.
int Child::wait() {
  int status = 0;
  if (pid_ > 0) waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

}  // namespace files_test
