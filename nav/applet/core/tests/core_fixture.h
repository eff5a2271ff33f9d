// Test support for the applet's core: an environment on a fresh device in the fixed test face
// "TestFixed", with the built-in packages, a host window whose messages run the shell's timers
// on the fake clock, and an applet record made through the applet wrapper with its sub-records,
// page buffer, start images, popup control and markup viewer control, as a start leaves them.
// Pixel probes read the back buffer; shots go to bin/test-output/core_NAME.png.
#pragma once

#include <map>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <mutex>
#include <vector>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/applet/web/applet_web.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/host/packages.h"
#include "nav/html/html_viewer.h"
#include "nav/shell/shell.h"
#include "platform/api/user.h"
#include "platform/base/faults.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace coretest {

inline LRESULT core_window_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

constexpr NavRGB kWhite = NAV_RGB(255, 255, 255);
constexpr NavRGB kBlack = NAV_RGB(0, 0, 0);
constexpr NavRGB kBackground = NAV_RGB(0x00, 0x84, 0x00);  // string 30
constexpr NavRGB kPopupBox = NAV_RGB(240, 220, 160);

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    Host_State() = HostState{};
  }

  // The environment of a screen of width x height (0: the fixture's screen size) and an applet
  // record on it.
  void start(int width = 0, int height = 0, bool with_app = true) {
    if (width <= 0) width = screen_width_;
    if (height <= 0) height = screen_height_;
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    std::filesystem::create_directories(device_.fs() / "Nav");
    Html_RegisterWithParts();
    WNDCLASSW wc{};
    wc.lpfnWndProc = core_window_proc;
    wc.lpszClassName = u"CoreScreenHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"CoreScreenHost", u"core", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    EnvSettings s{};
    s.screen_width = width;
    s.screen_height = height;
    s.host_window = window_;
    s.notify = record_notify;
    clear_notified();
    Host_FillBuiltInPackages(&s);
    for (std::uint32_t i = 0; i < s.package_count; ++i) {
      const auto replaced = packages_.find(s.packages[i].name);
      if (replaced == packages_.end()) continue;
      s.packages[i].image = replaced->second.data();
      s.packages[i].size = static_cast<std::uint32_t>(replaced->second.size());
    }
    if (positioning_) {
      // The environment's positioning on COM3: a pty when the test names one in device.ini,
      // else no receiver.
      PosDet_Register();
      s.gps_serial = {3, 4800, 8, 0, 1};
    }
    const char16_t dir[] = u"\\Nav\\";
    std::copy(std::begin(dir), std::end(dir), s.data_dir);
    settings_ = s;
    env_ = Env_Create(&settings_);
    ASSERT_NE(env_, nullptr);
    ASSERT_EQ(WebProxy_New(0, env_->shell, Env_GetModule(env_), &proxy_), NAV_SUCCESS);
    Host_State().window = window_;
    if (with_app) make_app();
    reset();
  }

  // The host's notifications (HOSTNOTIFY_CLOSE when the applet asks to be closed). A wake
  // comes from whichever thread posted into the ring, so the record has a lock of its own.
  static std::mutex& notified_lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::uint32_t>& notified() {
    static std::vector<std::uint32_t> codes;
    return codes;
  }
  // The applet events the drain delivered (HOSTNOTIFY_EVENT: the code in the low, wparam in the
  // high 16 bits), in order.
  static std::vector<std::uint32_t>& delivered_events() {
    static std::vector<std::uint32_t> events;
    return events;
  }
  static void clear_notified() {
    std::lock_guard g(notified_lock());
    notified().clear();
    delivered_events().clear();
  }
  static int record_notify(std::uint32_t code, std::uint32_t a, std::uintptr_t, void*) {
    std::lock_guard g(notified_lock());
    notified().push_back(code);
    if (code == HOSTNOTIFY_EVENT) delivered_events().push_back(a);
    return 1;
  }
  // Drains the ring and hands back the events delivered since the last call.
  std::vector<std::uint32_t> take_events() {
    Env_DispatchEvents(env_);
    std::lock_guard g(notified_lock());
    std::vector<std::uint32_t> out;
    out.swap(delivered_events());
    return out;
  }
  int closes() const {
    std::lock_guard g(notified_lock());
    int n = 0;
    for (std::uint32_t c : notified()) n += c == HOSTNOTIFY_CLOSE;
    return n;
  }

  void make_app() {
    IApplet* applet = nullptr;
    ASSERT_EQ(AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, env_->shell, Env_GetModule(env_), nullptr,
                               free_app, &applet),
              1);
    app_ = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
    app_->pageBuffer = static_cast<char*>(Helper_Malloc(APP_PAGE_BUFFER_SIZE));
    app_->areas = static_cast<ScreenAreas*>(Helper_Malloc(sizeof(ScreenAreas)));
    app_->map = static_cast<MapSession*>(Helper_Malloc(sizeof(MapSession)));
    app_->page = static_cast<PageState*>(Helper_Malloc(sizeof(PageState)));
    ASSERT_TRUE(app_->pageBuffer && app_->areas && app_->map && app_->page);
    Record_SetOwner(app_->areas, app_);
    Record_SetOwner(app_->map, app_);
    Record_SetOwner(app_->page, app_);
    int w = 0, h = 0;
    Applet_GetScreenSize(app_, &w, &h);
    app_->screenRect = NavRect{0, 0, static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
    app_->proxy = reinterpret_cast<IWeb*>(proxy_);
    ASSERT_EQ(PageState_Init(app_->page), 1);
    PageState_SetRect(app_->page, &app_->screenRect);
    ASSERT_EQ(Popup_Create(app_), 1);
    ASSERT_EQ(IHtmlViewer3_New(env_->shell, Env_GetModule(env_), &app_->viewer), NAV_SUCCESS);
    IHtmlViewer3_SetOption(app_->viewer, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(proxy_));
    images_loaded_ = Applet_LoadStartImages(app_);
  }

  // What the applet's free hook releases: the objects and blocks the record owns.
  static void free_app(AppletHeader* header) {
    auto* app = static_cast<MViewerApp*>(header);
    Applet_StopSplashAnimation(app);
    Nav_ReleaseAndClear(app->posDet);  // positioning still running at the end
    Nav_ReleaseAndClear(app->viewer);
    Nav_ReleaseAndClear(app->busyImage);
    for (IImage*& image : app->areaImages) Nav_ReleaseAndClear(image);
    PageState_Free(app->page);
    Helper_Free(app->page);
    Helper_Free(app->map);
    Helper_Free(app->areas);
    Helper_Free(app->pageBuffer);
  }

  void TearDown() override {
    stop();
    platform::clear_faults();
    Env_ClearClasses();
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
    reset();
    Host_State() = HostState{};
  }
  // Releases the applet record and the environment; start() may follow with another screen.
  void stop() {
    if (app_) app_->ops->Release(app_);
    app_ = nullptr;
    if (proxy_) proxy_->ops->Release(proxy_);
    if (env_) {
      Env_DispatchEvents(env_);
      Env_Destroy(env_);
      if (positioning_) EXPECT_TRUE(GpsReader_WaitAllEnded(30'000));
    }
    proxy_ = nullptr;
    env_ = nullptr;
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    platform::win::end_thread(GetCurrentThreadId());
  }

  // The back buffer's pixel, as one of the wanted colours when it is that colour in the buffer's
  // depth (each channel within 8).
  NavRGB at(int x, int y, std::initializer_list<NavRGB> also = {}) const {
    return envtest::nearest(envtest::pixel(env_, x, y), {kWhite, kBlack, kBackground, kPopupBox}, also);
  }
  // Whether some pixel of the rectangle is `colour`.
  bool any(int x, int y, int dx, int dy, NavRGB colour) const {
    return envtest::any_pixel([this](int i, int j, std::initializer_list<NavRGB> c) { return at(i, j, c); }, x, y, dx,
                              dy, colour);
  }
  void clear_screen() {
    const NavRect all{0, 0, 2000, 2000};
    IDisplay_DrawRect(env_->display, &all, NAV_RGB_NONE, kWhite, NAV_RECT_FILL);
  }
  void shot(const std::string& name) {
    const std::filesystem::path out = platform::executable_dir() / "test-output" / ("core_" + name + ".png");
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(platform::write_png(env_->dc.bitmap, out).ok()) << out;
  }
  // Moves the fake clock on in steps of `step` ms, running the timers that fall due.
  void advance(std::int64_t ms, std::int64_t step = 5) {
    for (std::int64_t done = 0; done < ms; done += step) {
      fake_.clock().advance(step);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
  }
  // Puts `image` in the package table in place of the built-in "mviewer.bar" (before start).
  void use_mviewer(std::vector<std::uint8_t> image) { use_package("mviewer.bar", std::move(image)); }
  // Puts `image` in the package table in place of the built-in package `name` (before start).
  void use_package(const std::string& name, std::vector<std::uint8_t> image) { packages_[name] = std::move(image); }
  // The stock-page package of the tests (serial "0000000005") as the data folder's
  // "stockpage.db".
  void put_stock_package() {
    std::filesystem::create_directories(device_.fs() / "Nav");
    std::filesystem::copy_file(STOCKPAGE_FIXTURE, device_.fs() / "Nav" / "stockpage.db",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The width of one character of the fixed test face.
  int char_width() {
    int fit = 0;
    return IDisplay_MeasureTextEx(app_->display, NAV_FONT_NORMAL, u"M", 1, 1000, &fit);
  }

  platform::test::TempDevice device_;
  platform::test::FakeClockScope fake_;
  bool positioning_ = false;  // start() installs IPosDet on COM3
  int screen_width_ = 240, screen_height_ = 320;  // start()'s screen unless it is given one
  HWND window_ = nullptr;
  EnvSettings settings_{};
  EnvContext* env_ = nullptr;
  IWebProxy* proxy_ = nullptr;
  MViewerApp* app_ = nullptr;
  int images_loaded_ = 0;
  std::map<std::string, std::vector<std::uint8_t>> packages_;  // replaced built-in packages
};

}  // namespace coretest
