// Shared by the server tests: a fresh device whose program table maps the peer program
// (tests/server_peer_child.cpp) at "\Program Files\Peer\peer.exe", and helpers to start it, to
// wait for what it leaves behind (in real time: these are other processes) and to find the
// device's server.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/device/placeholders.h"
#include "platform/testing/temp_device.h"

extern char** environ;

namespace platform::test {

inline constexpr char16_t kPeer[] = u"\\Program Files\\Peer\\peer.exe";
inline constexpr char kPeerUtf8[] = "\\Program Files\\Peer\\peer.exe";
// The same program at a path without blanks, for command lines that name it.
inline constexpr char kPeerBareUtf8[] = "\\Windows\\peer.exe";
// Waits across processes are bounded generously: they end as soon as the thing happens.
inline constexpr auto kPatience = std::chrono::seconds(30);

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("programs", kPeerUtf8, "${bin}/server_peer_child"));
    ASSERT_TRUE(device_.device().update_setting("programs", kPeerBareUtf8, "${bin}/server_peer_child"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  // Starts the peer through the platform with this command line.
  PROCESS_INFORMATION start(const std::u16string& command_line) {
    PROCESS_INFORMATION info{};
    EXPECT_TRUE(CreateProcessW(kPeer, command_line.c_str(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        << GetLastError();
    return info;
  }

  // Starts the peer as a plain host program (not through the platform), as a test runner or a
  // shell would; returns its host pid.
  pid_t spawn_host(const std::string& command_line) {
    std::string program = (executable_dir() / "server_peer_child").string();
    std::vector<std::string> args{program};
    std::istringstream in(command_line);
    for (std::string w; in >> w;) args.push_back(w);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    return pid;
  }

  static int wait_host(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static DWORD finish(PROCESS_INFORMATION& info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 60'000), WAIT_OBJECT_0);
    DWORD code = 0xDEADBEEF;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
  }

  // The contents of a file the peer wrote, once it exists (empty after the patience ran out).
  std::string wait_for(const std::string& name) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (std::filesystem::exists(device_.fs() / name)) return device_.read_file(name);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no " << name;
    return {};
  }

  // The lines of the window peer's "win-TAG.txt" once `line` is among them (empty after the
  // patience ran out).
  std::string wait_line(const std::string& tag, const std::string& line) {
    const std::string name = "win-" + tag + ".txt";
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      if (std::filesystem::exists(device_.fs() / name)) {
        std::string text = device_.read_file(name);
        if (text.find(line) != std::string::npos) return text;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no \"" << line << "\" in " << name;
    return {};
  }

  // The host pid the peer wrote into its "ready <pid>" file.
  pid_t ready_pid(const std::string& tag) {
    std::string text = wait_for("peer-" + tag + ".txt");
    return text.rfind("ready ", 0) == 0 ? static_cast<pid_t>(std::stol(text.substr(6))) : -1;
  }

  void go(const std::string& tag) { device_.write_file("go-" + tag, ""); }

  // The pid of the device's most recent server, from its log.
  pid_t server_pid() {
    std::ifstream in(device_.root() / "run" / "server.log");
    pid_t pid = -1;
    for (std::string line; std::getline(in, line);) {
      auto at = line.find("serving ");
      auto p = line.rfind("(pid ");
      if (at != std::string::npos && p != std::string::npos) pid = static_cast<pid_t>(std::stol(line.substr(p + 5)));
    }
    return pid;
  }

  // Ended (a zombie that nobody reaped yet counts as ended).
  static bool ended(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  }

  static bool gone_within(pid_t pid, std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (ended(pid)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ended(pid);
  }

  std::vector<nlohmann::json> events(const std::string& name) {
    std::vector<nlohmann::json> out;
    for (auto& record : read_journal(device_.device()))
      if (record.value("event", "") == name) out.push_back(record);
    return out;
  }

  TempDevice device_;
};

}  // namespace platform::test
