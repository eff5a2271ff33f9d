/*
 * Builds a device in a new folder, installs it for the whole process and takes it away again on
 * destruction; a second scope does the same with the clock. Both change process-wide state, so two
 * devices at once would displace each other.
 */
#include "platform/testing/temp_device.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <thread>
#include <sstream>

#include "platform/base/faults.h"

namespace platform::test {

TempDevice::TempDevice() {
  auto base = std::filesystem::temp_directory_path() / "device-XXXXXX";
  std::string tmpl = base.string();
  // mkdtemp replaces the X's in place, so tmpl holds the real path from here on.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  auto opened = Device::open(tmpl);
  if (!opened) throw std::runtime_error("cannot create device");
  device_ = *opened;
  setenv("DEVICE_ROOT", tmpl.c_str(), 1);
  use_device(device_);
}

TempDevice::~TempDevice() {
  use_device(nullptr);
  clear_faults();
  unsetenv("DEVICE_ROOT");
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(device_->root(), ec);
}

void TempDevice::write_file(const std::string& relative, std::string_view contents) {
  auto p = fs() / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << contents;
}

std::string TempDevice::read_file(const std::string& relative) const {
  std::ifstream in(fs() / relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

FakeClockScope::FakeClockScope() : clock_(std::make_shared<FakeClock>()) { previous_ = set_clock(clock_); }
FakeClockScope::~FakeClockScope() { set_clock(previous_); }

void FakeClockScope::wait_for_sleepers(int n) {
  for (;;) {
    {
      // The block ends before the pause, so threads can take the mutex while this one sleeps.
      std::lock_guard g(hub().mutex);
      if (hub().sleepers >= n) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace platform::test
