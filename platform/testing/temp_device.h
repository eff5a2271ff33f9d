// A fresh device in a temporary folder, made the process's device for the test's lifetime;
// DEVICE_ROOT points at it so that programs the test starts use it too.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/clock.h"
#include "platform/device/device.h"

namespace platform::test {

class TempDevice {
 public:
  TempDevice();
  ~TempDevice();
  TempDevice(const TempDevice&) = delete;
  TempDevice& operator=(const TempDevice&) = delete;

  Device& device() { return *device_; }
  std::shared_ptr<Device> shared() { return device_; }
  const std::filesystem::path& root() const { return device_->root(); }
  std::filesystem::path fs() const { return device_->fs_root(); }

  // Writes a file under fs/ (host-relative path with '/'), creating folders.
  void write_file(const std::string& relative, std::string_view contents);
  std::string read_file(const std::string& relative) const;

 private:
  std::shared_ptr<Device> device_;
};

// Replaces the process's clock with a fake one for the test's lifetime.
class FakeClockScope {
 public:
  FakeClockScope();
  ~FakeClockScope();
  FakeClock& clock() { return *clock_; }
  // Blocks (in real time) until `n` threads sleep in a platform wait, so that an advance
  // reaches the deadlines they computed.
  void wait_for_sleepers(int n);

 private:
  std::shared_ptr<FakeClock> clock_;
  std::shared_ptr<Clock> previous_;
};

}  // namespace platform::test
