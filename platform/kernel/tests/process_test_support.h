// Shared by the process tests: a fresh device whose program table maps the probe program
// (tests/process_probe_child.cpp) at two phone paths, and readers of what it left behind.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "platform/device/journal.h"
#include "platform/device/placeholders.h"
#include "platform/testing/temp_device.h"

namespace platform::test {

inline constexpr char16_t kProbe[] = u"\\Program Files\\Probe\\probe.exe";
inline constexpr char kProbeUtf8[] = "\\Program Files\\Probe\\probe.exe";

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.device().update_setting("programs", kProbeUtf8, "${bin}/kernel_process_probe_child"));
    ASSERT_TRUE(device_.device().update_setting("programs", "\\Windows\\probe.exe", "${bin}/kernel_process_probe_child"));
    ASSERT_TRUE(create_program_placeholders(device_.device()));
  }

  // What the probe with this process id received.
  nlohmann::json probe_record(DWORD pid) {
    auto text = device_.read_file("probe-" + std::to_string(pid) + ".json");
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << "no record of probe " << pid;
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
  }

  std::vector<nlohmann::json> events(const std::string& name) {
    std::vector<nlohmann::json> out;
    for (auto& record : read_journal(device_.device()))
      if (record.value("event", "") == name) out.push_back(record);
    return out;
  }

  // Waits for the process to end, closes its handles and returns its exit code.
  static DWORD finish(PROCESS_INFORMATION& info) {
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xDEADBEEF;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_TRUE(CloseHandle(info.hProcess));
    if (info.hThread) {
      EXPECT_TRUE(CloseHandle(info.hThread));
    }
    return code;
  }

  TempDevice device_;
};

}  // namespace platform::test
