// Shared helpers of the file tests: a fresh device per test, short ways to open and inspect
// files, and a child process on the same device for the rules that cross processes.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/api/crt_files.h"
#include "platform/api/files.h"
#include "platform/api/shell.h"
#include "platform/api/sync.h"
#include "platform/base/text.h"
#include "platform/testing/temp_device.h"

namespace files_test {

inline std::u16string u(std::string_view utf8) { return platform::utf8_to_utf16(utf8); }

class FilesTest : public ::testing::Test {
 protected:
  HANDLE open(std::string_view path, DWORD access, DWORD share, DWORD creation, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(u(path).c_str(), access, share, nullptr, creation, flags, nullptr);
  }
  bool exists(const std::string& relative) const { return std::filesystem::exists(std::filesystem::symlink_status(dev.fs() / relative)); }
  void put(const std::string& relative, std::string_view contents) { dev.write_file(relative, contents); }
  std::string contents(const std::string& relative) const { return dev.read_file(relative); }
  std::vector<std::string> listing(const std::string& relative) const;  // sorted host names

  platform::test::TempDevice dev;
};

// A helper program started on the test's device (DEVICE_ROOT is inherited). It answers one
// line on its standard output and, for "hold", keeps its file open until its input closes.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args);
  ~Child();
  std::string line();  // the next line it wrote, without the newline; "" at its end
  void release();      // closes its input: a holding child closes its file and ends
  void kill_hard();    // SIGKILL, as if it crashed
  int wait();          // its exit status

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffered_;
};

}  // namespace files_test
