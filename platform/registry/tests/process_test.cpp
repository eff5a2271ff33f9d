// The registry across processes: the device tool and a writer helper run as real child
// processes on a temporary device.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/api/registry.h"
#include "platform/base/text.h"
#include "platform/registry/values.h"
#include "platform/testing/temp_device.h"

// POSIX has the program declare this itself; start() hands it to posix_spawn so that a child gets
// this process's environment, DEVICE_ROOT included.
extern char** environ;

using namespace platform;

namespace {

// A plain handle with no destructor: each Child from start() must go through finish() once, which
// closes the pipe end and reaps the process. Skipping it leaks a descriptor and leaves a zombie.
struct Child {
  pid_t pid = -1;
  int out = -1;  // read end of the child's stdout and stderr
};

// Starts a program that lands beside this test (build/bin) with DEVICE_ROOT inherited.
Child start(const std::string& program, const std::vector<std::string>& args) {
  std::string path = (executable_dir() / program).string();
  std::vector<char*> argv{path.data()};
  // posix_spawn wants mutable char pointers, so the arguments are copied. The pointers in argv
  // lead into `path` and `copy`, so neither may be resized or destroyed before the spawn.
  std::vector<std::string> copy(args);
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Close-on-exec keeps this pipe out of other children that run at the same time. A sibling
  // holding the write end would delay end of file in finish() until it exited too.
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 1 and 2 do not carry the close-on-exec flag, so the child keeps exactly
  // these two. Both lead to one pipe, which mixes error messages into the captured output.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv.data(), environ), 0) << path;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or the read loop in finish() would never see end of file.
  close(fds[1]);
  child.out = fds[0];
  return child;
}

struct Finished {
  int exit_code;
  std::string output;
};

// Reads to end of file before waiting. In the other order, a child that filled the pipe would
// block in its write while this process blocked in waitpid.
Finished finish(Child child) {
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  // A child ended by a signal reports -1, which matches none of the exit codes the tests expect,
  // so a crash fails the test.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

Finished device(const std::vector<std::string>& args) { return finish(start("device", args)); }

TEST(RegistryProcesses, DeviceToolSetsInOneProcessAndGetsInAnother) {
  test::TempDevice dev;
  ASSERT_EQ(device({"init"}).exit_code, 0);
  auto set = device({"reg", "set", "HKCU", "Software\\Roventa\\Wayfell", "GPSSetting", "1,3,9600,8,0,1"});
  ASSERT_EQ(set.exit_code, 0) << set.output;
  // Reads back through the long root name and a lower-case path, so root aliases and
  // case-insensitive key lookup are checked along with persistence.
  auto got = device({"reg", "get", "HKEY_CURRENT_USER", "software\\roventa\\wayfell", "GPSSetting"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.output, "GPSSetting\tsz\t1,3,9600,8,0,1\n");

  // This process sees the value too, with the exact bytes the tool stored.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Roventa\\Wayfell", 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE buffer[256];
  DWORD size = sizeof buffer, type = 0;
  ASSERT_EQ(RegQueryValueExW(key, u"GPSSetting", nullptr, &type, buffer, &size), ERROR_SUCCESS);
  // The 14 characters take 28 bytes plus a two-byte terminator, so 30 bytes are expected.
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + size), registry::encode_text(u"1,3,9600,8,0,1"));

  // A 200-character value does not fit a 256-byte buffer.
  std::string long_value(200, 'x');
  ASSERT_EQ(device({"reg", "set", "HKCU", "Software\\Roventa\\Wayfell", "DataDir", long_value}).exit_code, 0);
  // The size goes in as the buffer's capacity and comes out as the data's length. The query above
  // changed it, so it must be set again before the next one.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExW(key, u"DataDir", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  // On ERROR_MORE_DATA the size reports what is needed: 200 units of two bytes and the terminator
  // make 402.
  EXPECT_EQ(size, 402u);
  RegCloseKey(key);
}

TEST(RegistryProcesses, DeviceToolCommands) {
  test::TempDevice dev;
  struct Step {
    std::vector<std::string> args;
    int exit_code;
    std::string output;  // checked when the command succeeds
  };
  // The steps run in order on one device and build on each other: "order" deletes the value set as
  // "Order", and deleting Pelmo also removes Feeds beneath it while Software stays, now empty.
  // Exit code 1 is a command that failed on its data or key; 2 is an argument the tool does not
  // know, such as the type "word" or the root HKXX.
  const Step steps[] = {
      {{"reg", "set", "HKLM", "Software\\Pelmo\\Feeds", "Order", "0x10", "dword"}, 0, ""},
      {{"reg", "set", "HKLM", "Software\\Pelmo\\Feeds", "LastUpdate", "d507 0c00", "binary"}, 0, ""},
      {{"reg", "set", "HKLM", "Software\\Pelmo\\Feeds", "Names", "one", "二", "multi"}, 0, ""},
      {{"reg", "set", "HKLM", "Software\\Pelmo\\Feeds\\News", "", "default"}, 0, ""},
      {{"reg", "list", "hklm", "Software\\Pelmo\\Feeds"}, 0,
       "News\\\nOrder\tdword\t16\nLastUpdate\tbinary\td5070c00\nNames\tmulti\tone\t二\n"},
      {{"reg", "get", "HKLM", "Software\\Pelmo\\Feeds\\News", ""}, 0, "(default)\tsz\tdefault\n"},
      {{"reg", "get", "HKLM", "Software\\Pelmo\\Feeds\\News"}, 0, "(default)\tsz\tdefault\n"},
      {{"reg", "delete", "HKLM", "Software\\Pelmo\\Feeds", "order"}, 0, ""},
      {{"reg", "get", "HKLM", "Software\\Pelmo\\Feeds", "Order"}, 1, ""},
      {{"reg", "delete", "HKLM", "Software\\Pelmo"}, 0, ""},
      {{"reg", "list", "HKLM", "Software\\Pelmo\\Feeds"}, 1, ""},
      {{"reg", "list", "HKLM", "Software"}, 0, ""},
      {{"reg", "set", "HKLM", "K", "V", "12x", "dword"}, 1, ""},
      {{"reg", "set", "HKLM", "K", "V", "1", "word"}, 2, ""},
      {{"reg", "get", "HKXX", "K"}, 2, ""},
      {{"reg", "delete", "HKLM", ""}, 1, ""},
  };
  for (const auto& step : steps) {
    std::string line;
    for (const auto& a : step.args) line += a + " ";
    SCOPED_TRACE(line);
    auto result = device(step.args);
    EXPECT_EQ(result.exit_code, step.exit_code) << result.output;
    if (step.exit_code == 0) {
      // The captured output holds stderr as well, so a successful command must also print nothing
      // there.
      EXPECT_EQ(result.output, step.output);
    }
  }
  // A failed command names the error: the missing key.
  auto missing = device({"reg", "get", "HKCU", "Nowhere", "x"});
  // Error 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_NE(missing.output.find("error 2"), std::string::npos) << missing.output;
}

TEST(RegistryProcesses, ConcurrentWritersLoseNoWrite) {
  test::TempDevice dev;
  constexpr int kWriters = 8;
  constexpr int kValues = 25;
  std::vector<Child> children;
  // All writers are started before the first is waited for, so that they overlap. Calling finish()
  // in this loop would run them one after another and test no race.
  for (int id = 0; id < kWriters; ++id) children.push_back(start("registry_writer", {std::to_string(id), std::to_string(kValues)}));
  for (auto& child : children) {
    auto result = finish(child);
    EXPECT_EQ(result.exit_code, 0) << result.output;
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (int id = 0; id < kWriters; ++id) {
    for (int i = 0; i < kValues; ++i) {
      auto name = ascii_to_utf16("w" + std::to_string(id) + "_" + std::to_string(i));
      DWORD data = 0, size = sizeof data;
      // Looks up each of the 8 * 25 = 200 values by name, so a lost write is reported with the
      // name of the value that is gone.
      ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size),
                ERROR_SUCCESS)
          << utf16_to_utf8(name);
      // Must match the formula in registry_writer. With 25 values per writer the ranges do not
      // meet (w3_7 holds 3007), so data stored under another writer's name would show as well.
      EXPECT_EQ(data, static_cast<DWORD>(id * 1000 + i));
    }
  }
  RegCloseKey(key);
}

TEST(RegistryProcesses, ThreadsOfOneProcessShareTheConnection) {
  test::TempDevice dev;
  constexpr int kThreads = 4;
  constexpr int kValues = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kValues; ++i) {
        HKEY key = nullptr;
        // An ASSERT inside the lambda returns from the lambda only, which ends this thread early
        // and leaves the others running. The failure is still recorded.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Threads", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
        // Distinct across threads as long as kValues stays at or below 100: thread 0 writes 0 to
        // 29, thread 3 writes 300 to 329. The number is also the value's name, so an overlap would
        // lower the count checked below.
        DWORD data = static_cast<DWORD>(t * 100 + i);
        auto name = ascii_to_utf16(std::to_string(data));
        ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&data), 4), ERROR_SUCCESS);
        RegCloseKey(key);
      }
    });
  }
  // The enumeration may start only once all writers are done, or it could count too few.
  for (auto& thread : threads) thread.join();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Threads", 0, KEY_READ, &key), ERROR_SUCCESS);
  int count = 0;
  for (DWORD i = 0;; ++i) {
    char16_t name[16];
    // The length is capacity on entry and name length on return, so it is set anew for each index.
    // The longest name here has three characters.
    DWORD length = 16;
    // Any error ends the loop, not just the end of the list, so an early failure shows up as a
    // count below 120.
    if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kValues);
  RegCloseKey(key);
}

}  // namespace
