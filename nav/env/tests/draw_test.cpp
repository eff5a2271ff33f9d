// The drawing objects through the environment: display, bitmaps, fonts, graphics, transforms
// and images, probed pixel by pixel in the back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nav/env/class_ids.h"
#include "nav/env/draw.h"
#include "nav/env/draw_shell.h"
#include "nav/env/tests/draw_test_shell.h"
#include "nav/env/tests/env_test_support.h"
#include "nav/env/tests/zvimage_fixtures.h"
#include "platform/testing/temp_device.h"

namespace {

template <class T>
T* make(IShell* shell, std::uint32_t clsid) {
  void* out = nullptr;
  EXPECT_EQ(IShell_CreateInstance(shell, clsid, &out), NAV_SUCCESS) << std::hex << clsid;
  return static_cast<T*>(out);
}

class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    drawtest::register_test_shell();
    EnvSettings s = envtest::settings_for(&rec_, 240, 320);
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    shell_ = env_->shell;
    display_ = env_->display;
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override { Env_Destroy(env_); }

  // The back buffer's pixel as an RGB value.
  NavRGB at(int x, int y) { return Nav_FromColorref(GetPixel(env_->dc.current, x, y)); }

  platform::test::TempDevice device_;
  envtest::Recorder rec_;
  EnvContext* env_ = nullptr;
  IShell* shell_ = nullptr;
  IDisplay* display_ = nullptr;
};

// The start fill uses the platform rectangle with the null pen, which leaves out the last
// column and row: they keep the device bitmap's white.
TEST_F(Draw, BackBufferStartsBlack) {
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(238, 318), 0u);
  EXPECT_EQ(at(239, 100), NAV_RGB(0xF8, 0xFC, 0xF8));
}

}  // namespace
