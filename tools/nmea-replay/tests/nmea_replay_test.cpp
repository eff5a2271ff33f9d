// The replay tool as a person runs it: onto a given tty, and onto a pty of its own that a
// device's serial port then reads.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/api/comm.h"
#include "platform/api/kernel.h"
#include "platform/device/device.h"
#include "platform/testing/pty.h"
#include "platform/testing/temp_device.h"

extern char** environ;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(NMEA_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Replay {
 public:
  explicit Replay(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addclose(&files, out[0]);
    const std::string tool = (platform::executable_dir() / "nmea-replay").string();
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    args_ = std::move(args);
    if (posix_spawn(&pid_, tool.c_str(), &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Replay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  std::string first_line() {
    std::string line;
    char c;
    while (::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  int wait() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(NmeaReplay, WritesTheFileOntoAGivenTty) {
  platform::test::PtyPair pty;
  const std::string expected = fixture("fix.nmea");
  Replay replay({"--rate", "0", "--tty", pty.slave_path(), std::string(NMEA_FIXTURES) + "/fix.nmea"});
  EXPECT_EQ(replay.first_line(), pty.slave_path());
  std::string got;
  while (got.size() < expected.size()) {
    auto more = pty.read();
    if (more.empty()) break;
    got += more;
  }
  EXPECT_EQ(got, expected);  // line ends as the file has them
  EXPECT_EQ(replay.wait(), 0);
}

TEST(NmeaReplay, MakesAPtyThatTheDevicesPortReads) {
  platform::test::TempDevice dev;
  const std::string expected = fixture("no_cr.nmea");
  Replay replay({"--rate", "200", "--port", "COM4", std::string(NMEA_FIXTURES) + "/no_cr.nmea"});
  const std::string path = replay.first_line();
  ASSERT_FALSE(path.empty());
  // The tool wrote the port into the profile; read it again as a newly started program would.
  auto reopened = platform::Device::open(dev.root());
  ASSERT_TRUE(reopened);
  EXPECT_EQ((*reopened)->setting("serial", "COM4"), path);
  platform::use_device(*reopened);

  HANDLE port = CreateFileW(u"COM4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  COMMTIMEOUTS t{1000, 1000, 0, 10, 1000};
  ASSERT_TRUE(SetCommTimeouts(port, &t));
  std::string got;
  char buf[256];
  DWORD n = 0;
  while (got.size() < expected.size() && ReadFile(port, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  EXPECT_EQ(got, expected);
  CloseHandle(port);
  EXPECT_EQ(replay.wait(), 0);
  platform::use_device(dev.shared());
}

TEST(NmeaReplay, RefusesWhatItCannotDo) {
  EXPECT_EQ(Replay({"--rate", "fast", "x.nmea"}).wait(), 2);
  EXPECT_EQ(Replay({}).wait(), 2);
  EXPECT_EQ(Replay({"--tty", "/nonexistent/tty", std::string(NMEA_FIXTURES) + "/fix.nmea"}).wait(), 1);
  EXPECT_EQ(Replay({"--rate", "0", "/nonexistent.nmea"}).wait(), 1);
}

}  // namespace
