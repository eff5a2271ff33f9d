// An environment for the applet's units on a fresh device: the shell, the drawing parts and the
// services registered, the data folder "\Nav\" and a package table whose "mviewer.bar" the test
// may replace with a package of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/classes.h"
#include "nav/env/tests/env_test_support.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/shell/tests/shell_fixture.h"
#include "nav/web/web.h"
#include "platform/base/faults.h"
#include "platform/testing/temp_device.h"

namespace applettest {

class AppletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell_Register();
    Draw_Register();
    Services_Register();
    Web_Register();
    std::filesystem::create_directories(dev_.fs() / "Nav");
    settings_ = envtest::settings_for(&rec_, 240, 320);
    shelltest::fill_builtin_packages(settings_);
    const char16_t dir[] = u"\\Nav\\";
    std::copy(std::begin(dir), std::end(dir), settings_.data_dir);
  }
  // Puts `image` in the package table in place of the built-in "mviewer.bar".
  void use_mviewer(const std::vector<std::uint8_t>& image) {
    mviewer_ = image;
    for (std::uint32_t i = 0; i < settings_.package_count; ++i) {
      if (std::string(settings_.packages[i].name) == "mviewer.bar") {
        settings_.packages[i].image = mviewer_.data();
        settings_.packages[i].size = static_cast<std::uint32_t>(mviewer_.size());
      }
    }
  }
  void start() {
    env_ = Env_Create(&settings_);
    ASSERT_NE(env_, nullptr);
    shell_ = Env_GetShell(env_);
    module_ = Env_GetModule(env_);
    ASSERT_NE(shell_, nullptr);
  }
  void TearDown() override {
    platform::clear_faults();
    if (env_) Env_Destroy(env_);
    Shell_SetResFileOpener(nullptr);
    Shell_SetImageMaker(nullptr);
    Shell_SetBrowser(nullptr);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }

  // A file of the data folder, as bytes.
  std::vector<std::uint8_t> data_file(const std::string& name) const {
    const std::string text = dev_.read_file("Nav/" + name);
    return {text.begin(), text.end()};
  }
  void put_data_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    dev_.write_file("Nav/" + name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  bool data_file_exists(const std::string& name) const { return std::filesystem::exists(dev_.fs() / "Nav" / name); }

  platform::test::TempDevice dev_;
  envtest::Recorder rec_;
  EnvSettings settings_{};
  std::vector<std::uint8_t> mviewer_;
  EnvContext* env_ = nullptr;
  IShell* shell_ = nullptr;
  IModule* module_ = nullptr;
};

}  // namespace applettest
