// Shared by the files, device and media tests: a temporary device with a data folder, an
// environment on it whose host side counts wakes (from any thread) and drains the ring on the
// test's thread, a stand-in shell object, and readers of the journal.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nav/env/env.h"
#include "nav/env/object.h"
#include "platform/device/journal.h"
#include "platform/testing/temp_device.h"

namespace navtest {

// An IShell with nothing but its count, for objects that reference their shell.
struct TestShell : IShell {
  std::int32_t refs = 1;
  IBaseOps table{IBase_AddRef, [](IBase* self) -> std::uint32_t {
                   return static_cast<std::uint32_t>(--static_cast<TestShell*>(static_cast<IShell*>(self))->refs);
                 }};
  TestShell() { ops = &table; }
};

class ServicesTest : public ::testing::Test {
 protected:
  // `data_dir` as the host gives it; the folder is made under the device's fs/.
  void make_env(const char16_t* data_dir = u"\\Nav\\", const std::string& folder = "Nav") {
    if (!folder.empty()) std::filesystem::create_directories(device_.fs() / folder);
    EnvSettings s{};
    s.screen_width = 240;
    s.screen_height = 294;
    s.notify = notify;
    s.notify_data = this;
    for (int i = 0; data_dir[i] && i < 259; ++i) s.data_dir[i] = data_dir[i];
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
  }
  void TearDown() override {
    if (env_) {
      Env_DispatchEvents(env_);
      Env_Destroy(env_);
    }
  }

  static int notify(std::uint32_t code, std::uint32_t, std::uintptr_t, void* data) {
    auto* self = static_cast<ServicesTest*>(data);
    if (code == HOSTNOTIFY_WAKE) {
      std::lock_guard g(self->wake_lock_);
      ++self->wakes_;
      self->wake_cv_.notify_all();
    }
    return 1;
  }

  // Runs the UI thread's side on this thread: drains the ring after every wake until `done()`
  // holds (false after a generous real-time guard).
  template <class Done>
  bool pump_until(Done done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int seen = -1;
    while (!done()) {
      {
        std::unique_lock lock(wake_lock_);
        if (!wake_cv_.wait_until(lock, guard, [&] { return wakes_ != seen; })) return false;
        seen = wakes_;
      }
      Env_DispatchEvents(env_);
    }
    return true;
  }
  int wakes() {
    std::lock_guard g(wake_lock_);
    return wakes_;
  }

  std::vector<nlohmann::json> events(const std::string& name) {
    std::vector<nlohmann::json> out;
    for (auto& record : platform::read_journal(device_.device()))
      if (record.value("event", "") == name) out.push_back(record);
    return out;
  }

  platform::test::TempDevice device_;
  TestShell shell_;
  EnvContext* env_ = nullptr;
  std::mutex wake_lock_;
  std::condition_variable wake_cv_;
  int wakes_ = 0;
};

}  // namespace navtest
