// What the service's tests share: a device with the feed reader's package installed and the
// running program taken to be the installed Fenmoor, and the diagnostic log as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "feeds/util/diag_log.h"
#include "feeds/util/diag_log_testing.h"
#include "platform/api/com.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/device/placeholders.h"
#include "platform/testing/temp_device.h"

namespace service_test {

inline std::string Utf16ToUtf8(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return platform::utf16_to_utf8(text);
}

inline std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline constexpr const char* kInstalledProgram = "\\Program Files\\Fenmoor\\Fenmoor.exe";

class ServiceDevice {
 public:
  // The package goes beside `program`, and this process takes itself for that program; with
  // null, the package goes beside the installed Fenmoor and this process stays itself.
  explicit ServiceDevice(const char* program = kInstalledProgram) : program_(program ? program : kInstalledProgram) {
    if (program) setenv("PHONE_PROGRAM", program, 1);
    feeds_log_testing::reset();
    ConfigureLog(kReaderLogSettings);
    install_package();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  ~ServiceDevice() {
    platform::clear_faults();
    feeds_log_testing::reset();
    unsetenv("PHONE_PROGRAM");
  }

  platform::Device& device() const { return const_cast<platform::test::TempDevice&>(dev_).device(); }
  std::filesystem::path fs() const { return dev_.fs(); }
  // The package beside the program, as the device installs it (files already there stay).
  void install_package() {
    const std::filesystem::path package = FENMOOR_PACKAGE_DIR;
    std::string folder = program_.substr(1, program_.rfind('\\'));
    for (auto& c : folder)
      if (c == '\\') c = '/';
    for (const char* file : {"fenmoor.conf.xml", "skin.xml", "Fenmoor.exe.en.mui", "Fenmoor.exe.zh-chs.mui",
                             "Fenmoor.exe.zh-cht.mui"})
      if (!exists(folder + file)) copy_in(package / file, folder + file);
  }
  void copy_in(const std::filesystem::path& host, const std::string& relative) {
    write(relative, ReadHost(host));
  }
  void write(const std::string& relative, const std::string& contents) { dev_.write_file(relative, contents); }
  std::string read(const std::string& relative) const { return dev_.read_file(relative); }
  bool exists(const std::string& relative) const {
    std::error_code ec;
    return std::filesystem::exists(dev_.fs() / relative, ec);
  }
  void remove(const std::string& relative) {
    std::error_code ec;
    std::filesystem::remove(dev_.fs() / relative, ec);
  }
  // The reader's log beside the program, as UTF-8.
  std::string log() const {
    std::string folder = program_.substr(1, program_.rfind('\\'));
    for (auto& c : folder)
      if (c == '\\') c = '/';
    const std::string bytes = ReadHost(dev_.fs() / (folder + "fenmoor.log.txt"));
    return bytes.size() < 2 ? std::string() : Utf16ToUtf8(bytes.substr(2));
  }

 private:
  std::string program_;
  platform::test::TempDevice dev_;
};

}  // namespace service_test
