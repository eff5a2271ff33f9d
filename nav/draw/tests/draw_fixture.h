// An environment with the shell and the drawing parts on a fresh device, its back buffer
// probed pixel by pixel; with a host window and the fake clock when timers are wanted.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "nav/draw/draw.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/tests/env_test_support.h"
#include "nav/shell/shell.h"
#include "nav/shell/tests/shell_fixture.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace drawtest {

// Colours a 5-6-5 back buffer keeps exactly.
const NavRGB kWhite = NAV_RGB(0xF8, 0xFC, 0xF8);
const NavRGB kRed = NAV_RGB(0xF8, 0, 0);
const NavRGB kGreen = NAV_RGB(0, 0xFC, 0);
const NavRGB kBlue = NAV_RGB(0, 0, 0xF8);

template <class T>
T* make(IShell* shell, std::uint32_t clsid) {
  void* out = nullptr;
  EXPECT_EQ(IShell_CreateInstance(shell, clsid, &out), NAV_SUCCESS) << std::hex << clsid;
  return static_cast<T*>(out);
}

class Draw : public ::testing::Test {
 protected:
  void SetUp() override { start(nullptr); }
  void start(HWND host_window) {
    Shell_Register();
    Draw_Register();
    EnvSettings s = envtest::settings_for(&rec_, 240, 320);
    shelltest::fill_builtin_packages(s);
    s.host_window = host_window;
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    shell_ = env_->shell;
    display_ = env_->display;
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    Env_Destroy(env_);
    Shell_SetImageMaker(nullptr);
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }

  // The destination's pixel as an RGB value, whatever the clip region.
  NavRGB at(int x, int y) { return envtest::pixel(env_, x, y); }

  platform::test::TempDevice device_;
  envtest::Recorder rec_;
  EnvContext* env_ = nullptr;
  IShell* shell_ = nullptr;
  IDisplay* display_ = nullptr;
};

inline LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// With a host window for the one-shot timers, driven by the fake clock.
class DrawTimed : public Draw {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"DrawTimerHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"DrawTimerHost", u"draw", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    start(window_);
  }
  void TearDown() override {
    Draw::TearDown();
    DestroyWindow(window_);
    platform::win::end_thread(GetCurrentThreadId());
  }
  // Moves the clock on and runs the timers and whatever the ring holds.
  void advance(std::int64_t ms) {
    fake_.clock().advance(ms);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Env_DispatchEvents(env_);
  }

  platform::test::FakeClockScope fake_;
  HWND window_ = nullptr;
};

}  // namespace drawtest
