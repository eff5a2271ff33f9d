// Test support for the markup viewer control and the popup control: an environment on a fresh
// device in the fixed test face, with a host window whose messages run the shell's timers on the
// fake clock, a local-content proxy answering the pictures a test maps, pixel probes on the back
// buffer, shots, and one-colour BMP pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "nav/applet/markup/tests/picture_web.h"
#include "nav/applet/web/applet_web.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/html/html_viewer.h"
#include "nav/shell/shell.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace markuptest {

inline LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

class MarkupScreen : public ::testing::Test {
 protected:
  void SetUp() override { start(240, 320); }
  void start(int width, int height) {
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    Html_RegisterWithParts();
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"MarkupScreenHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"MarkupScreenHost", u"markup", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    EnvSettings s{};
    s.screen_width = static_cast<std::int16_t>(width);
    s.screen_height = static_cast<std::int16_t>(height);
    s.host_window = window_;
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    ASSERT_EQ(WebProxy_New(0, env_->shell, Env_GetModule(env_), &proxy_), NAV_SUCCESS);
    web_.proxy = proxy_;
  }
  void TearDown() override {
    release_controls();
    if (proxy_) proxy_->ops->Release(proxy_);
    if (env_) {
      Env_DispatchEvents(env_);
      Env_Destroy(env_);
    }
    if (window_) DestroyWindow(window_);
    platform::win::end_thread(GetCurrentThreadId());
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }
  // The controls a test made, released before the environment goes.
  virtual void release_controls() {}

  // The web interface of option 0x31003.
  IWeb* web() { return &web_; }
  // Answers `url` with a one-colour picture.
  void picture(const std::string& url, int width, int height, NavRGB colour) {
    web_.answers.emplace_back(url, solid_bmp(width, height, colour));
  }

  // The back buffer's pixel, as one of the test's colours when it is that colour in the
  // buffer's depth (each channel within 8).
  NavRGB at(int x, int y, std::initializer_list<NavRGB> also = {}) const {
    return envtest::nearest(envtest::pixel(env_, x, y), {kRed, kBlue, kGreen, kBlack, kWhite}, also);
  }
  // Whether some pixel of the rectangle is `colour`.
  bool any(int x, int y, int dx, int dy, NavRGB colour) const {
    return envtest::any_pixel([this](int i, int j, std::initializer_list<NavRGB> c) { return at(i, j, c); }, x, y, dx,
                              dy, colour);
  }
  void clear_screen() {
    const NavRect all{0, 0, 2000, 2000};
    IDisplay* d = env_->display;
    IDisplay_DrawRect(d, &all, NAV_RGB_NONE, kWhite, NAV_RECT_FILL);
  }

  // Writes the back buffer to bin/test-output/markup_NAME.png.
  void shot(const std::string& name) {
    const std::filesystem::path out = platform::executable_dir() / "test-output" / ("markup_" + name + ".png");
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(platform::write_png(env_->dc.bitmap, out).ok()) << out;
  }

  // Arms every timer slot of the shell with a timer of its own that never falls due.
  void fill_timers() {
    fill_timer<0>();
    fill_timer<1>();
    fill_timer<2>();
    fill_timer<3>();
    fill_timer<4>();
    fill_timer<5>();
    fill_timer<6>();
    fill_timer<7>();
    static_assert(ENV_TIMER_SLOTS == 8);
  }
  template <int N>
  void fill_timer() {
    // Each slot's callback differs (the shell refuses a second timer of one callback).
    static int fired[8];
    ASSERT_EQ(IShell_SetTimer(env_->shell, 1000000, [](void*) { ++fired[N]; }, nullptr), NAV_SUCCESS);
  }

  // Moves the fake clock on in steps of `step` ms, running the timers that fall due.
  void advance(std::int64_t ms, std::int64_t step = 5) {
    for (std::int64_t done = 0; done < ms; done += step) {
      fake_.clock().advance(step);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
  }

  platform::test::TempDevice device_;
  platform::test::FakeClockScope fake_;
  HWND window_ = nullptr;
  EnvContext* env_ = nullptr;
  IWebProxy* proxy_ = nullptr;
  PictureWeb web_;
};

}  // namespace markuptest
