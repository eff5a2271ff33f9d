// The device: a directory that every program started on it finds through DEVICE_ROOT
// (default "device/" under the working directory), created with the default profile on first use.
//
//   device.ini     the profile (screen, code page, language, time zone, identity, radio, ports,
//                  program and library tables, injected faults)
//   fs/            the phone's file system; "\" maps here
//   registry.db    the registry
//   run/           the device server's socket and lock (mode 0700)
//   journal.jsonl  what the platform did on behalf of programs that a person would see or hear
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/device/ini.h"

namespace platform {

class Device {
 public:
  // Opens the device at `root`, creating it with the default profile when it does not exist.
  // A profile that cannot be parsed fails it (ERROR_BAD_FORMAT) with nothing changed, and
  // `problem` says "PATH:LINE: what is wrong".
  static Result<std::shared_ptr<Device>> open(const std::filesystem::path& root, std::string* problem = nullptr);
  ~Device();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path fs_root() const { return root_ / "fs"; }
  std::filesystem::path registry_path() const { return root_ / "registry.db"; }
  std::filesystem::path journal_path() const { return root_ / "journal.jsonl"; }
  std::filesystem::path run_dir() const { return root_ / "run"; }
  std::filesystem::path profile_path() const { return root_ / "device.ini"; }

  // An O_PATH descriptor of fs/, the anchor of every path resolution.
  int fs_fd() const { return fs_fd_; }

  const IniFile& profile() const { return profile_; }
  // A setting: this process's override (override_setting) when it has one, else the profile's.
  std::string setting(std::string_view section, std::string_view key, std::string_view fallback = {}) const {
    if (auto o = overrides_.get(section, key)) return *o;
    return profile_.get_or(section, key, fallback);
  }
  long setting_int(std::string_view section, std::string_view key, long fallback) const {
    if (overrides_.get(section, key)) return overrides_.get_int(section, key, fallback);
    return profile_.get_int(section, key, fallback);
  }

  // Changes a profile setting and writes device.ini back (tools and tests).
  Result<void> update_setting(std::string_view section, std::string_view key, std::string_view value);
  Result<void> remove_setting(std::string_view section, std::string_view key);
  // Changes what setting() answers for this process only: the profile and device.ini stay as
  // they are (a tool that runs in another face than the device's, say). Set it before the
  // parts that read it start.
  void override_setting(std::string_view section, std::string_view key, std::string_view value);

  // The system code page and the user-interface language.
  UINT code_page() const { return static_cast<UINT>(setting_int("system", "codepage", 950)); }
  LANGID ui_language() const { return static_cast<LANGID>(setting_int("system", "ui_language", 0x0404)); }

 private:
  Device() = default;
  Result<void> write_profile() const;

  std::filesystem::path root_;
  int fs_fd_ = -1;
  IniFile profile_;
  IniFile overrides_;
};

// The device of this process: DEVICE_ROOT, else "device/" under the working directory.
// Fails (and the platform call that needed it fails) when the root cannot be created. When its
// profile cannot be parsed, the program ends at once with status 1, the file, the line and what
// is wrong on its standard error.
std::shared_ptr<Device> current_device();
Result<std::shared_ptr<Device>> open_current_device();
// Makes `device` the process's device (tests make a fresh one each); null forgets it.
void use_device(std::shared_ptr<Device> device);

// The default device.ini text.
std::string default_profile_text();
// A device.ini text as a profile: its syntax, and every [faults] value "error[,times[,from]]" or
// "kill[,pass]".
std::optional<IniFile> parse_profile(std::string_view text, IniFile::ParseError* error = nullptr);

// Expands ${bin} (the folder of this process's executable) and ${lib} in a host path setting.
std::string expand_host_path(std::string_view value);
std::filesystem::path executable_dir();

}  // namespace platform
