// A viewer object made through the shell on a fresh device in the fixed test face, with a host
// window (for the native controls and timers) whose ring is drained on the test's thread, the
// fixture server on 127.0.0.1 as the page's server, and the owner's notifications recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/draw/tests/pixel.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/html/html_image.h"
#include "nav/html/html_viewer.h"
#include "nav/html/tests/paint_fixture.h"
#include "nav/services/controls.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/shell/tests/shell_fixture.h"
#include "nav/web/web.h"
#include "nav/web/web_transport.h"
#include "platform/api/registry.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"
#include "tools/fixture-server/fixture_server.h"

namespace viewertest {

// One notification as the owner saw it.
struct Seen {
  // The strings are the fixture's own copies, and record() stores a null pointer as an empty
  // string, so a test cannot tell the two apart.
  int code;
  int element;
  int kind;
  std::string address, method, data;
};

// WM_USER + 1 drains the current environment's events on whichever thread dispatches the window's
// messages; everything else gets the default handling.
inline LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) {
    Env_DispatchEvents(Env_Current());
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// Each test gets its own device, server, window and environment. wakes_ is shared with whatever
// thread calls wake() and is touched only under lock_. seen_ has no lock, so notifications must
// arrive on the test's thread, which is where drain() dispatches them.
class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both settings go in before Env_Create, so the environment starts with them already in place.
    ASSERT_TRUE(device_.device().update_setting("fonts", "default_face", "TestFixed"));
    ASSERT_TRUE(device_.device().update_setting("connection", "behaviour", "connected"));
    // The folder must exist first: it is the environment's data_dir, and data_file() opens files
    // in it without creating directories.
    std::filesystem::create_directories(device_.fs() / "Nav");
    Html_RegisterWithParts();
    WNDCLASSW wc{};
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = u"HtmlViewerTestHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"HtmlViewerTestHost", u"viewer", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    EnvSettings s{};
    // The square screen has room for both 240x320 and 320x240, the two rectangles a rotation
    // switches between.
    s.screen_width = 320;
    s.screen_height = 320;
    s.notify = wake;
    s.notify_data = this;
    s.host_window = window_;
    shelltest::fill_builtin_packages(s);
    const char16_t* dir = u"\\Nav\\";
    // The loop stops before the terminator; s{} has already zeroed the rest of the array, which
    // ends the string.
    for (int i = 0; dir[i]; ++i) s.data_dir[i] = dir[i];
    env_ = Env_Create(&s);
    ASSERT_NE(env_, nullptr);
    shell_ = env_->shell;
    void* made = nullptr;
    // A failed assertion leaves SetUp at once, but GoogleTest still runs TearDown, which is why
    // TearDown checks the pointers for null.
    ASSERT_EQ(IShell_CreateInstance(shell_, CLSID_HTMLVIEWER, &made), NAV_SUCCESS);
    ASSERT_NE(made, nullptr);
    viewer_ = static_cast<IHtmlViewer*>(made);
    // This is the same object seen as its record, so that tests can read the layout directly. Only
    // viewer_ is released, and view_ must not be used after that.
    view_ = static_cast<HtmlView*>(viewer_);
    IHtmlViewer_SetNotifyFn(viewer_, record, this);
    // Relative addresses resolve against this page, so "a.png" is requested as /page/a.png.
    base_ = server_.url("/page/index.html");
    IHtmlViewer_SetOption(viewer_, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base_.c_str()));
  }
  // The order matters: the viewer goes first, then the workers finish, then the events they left
  // are dispatched while the environment still exists, and only then are the environment and its
  // window destroyed.
  void TearDown() override {
    if (viewer_) IHtmlViewer_Release(viewer_);
    EXPECT_TRUE(Http_WaitForWorkers(20000));
    if (env_) {
      Env_DispatchEvents(env_);
      Env_Destroy(env_);
    }
    if (window_) DestroyWindow(window_);
    platform::win::end_thread(GetCurrentThreadId());
    Env_ClearClasses();
    // Classes and parts are registered per process, so they are cleared here for the next test's
    // SetUp to register again.
    for (int p = 0; p < ENV_PART_COUNT; ++p) Env_RegisterPart(static_cast<EnvPart>(p), nullptr);
  }

  // This only counts the wake and leaves the draining to pump_until(), because the caller may be
  // on another thread.
  static int wake(std::uint32_t code, std::uint32_t, std::uintptr_t, void* data) {
    auto* self = static_cast<Viewer*>(data);
    if (code == HOSTNOTIFY_WAKE) {
      std::lock_guard g(self->lock_);
      ++self->wakes_;
      self->cv_.notify_all();
    }
    return 1;
  }
  static void record(void* user, HtmlNotify* r) {
    auto* self = static_cast<Viewer*>(user);
    auto text = [](const char* t) { return t ? std::string(t) : std::string(); };
    self->seen_.push_back({r->code, r->element, r->kind, text(r->address), text(r->method), text(r->data)});
  }

  // Runs the window's messages and the ring until `done()` holds (false after a generous
  // real-time guard); the ring is drained after every wake.
  template <class Done>
  bool pump_until(Done done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      int seen;
      {
        // The counter is read before draining. If it is 4 here and a wake during drain() makes it
        // 5, the wait below returns at once; read after the drain, that wake would be missed and
        // the loop would sleep until the next one or the guard.
        std::lock_guard g(lock_);
        seen = wakes_;
      }
      drain();
      if (done()) return true;
      std::unique_lock lock(lock_);
      // On a timeout the condition gets one last check. It runs with lock_ held, so done() must
      // neither take lock_ nor cause a wake on this thread.
      if (!cv_.wait_until(lock, guard, [&] { return wakes_ != seen; })) return done();
    }
  }
  // Messages go first, so events that their handlers add to the ring are dispatched in the same
  // call.
  void drain() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Env_DispatchEvents(env_);
  }

  int count(int code) const {
    int n = 0;
    for (const Seen& s : seen_) n += s.code == code;
    return n;
  }
  // The copies keep the order of arrival; check count() before indexing the result.
  std::vector<Seen> of_code(int code) const {
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.code == code) out.push_back(s);
    return out;
  }
  // This stays true after the first load until seen_ is cleared, so a second show() in one test
  // needs seen_.clear() before it to really wait.
  bool loaded() const { return count(HTML_NOTIFY_LOADED) > 0; }

  void set_rect(int w, int h, int x = 0, int y = 0) {
    NavRect r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(w),
              static_cast<std::int16_t>(h)};
    IHtmlViewer_SetRect(viewer_, &r);
  }
  void set_data(const std::string& page) {
    IHtmlViewer_SetData(viewer_, page.data(), static_cast<std::int32_t>(page.size()));
  }
  // Lays the page out at w x h and waits for loading done.
  void show(const std::string& page, int w = 240, int h = 320) {
    // The rectangle comes before the page, because a page set without one is only stored.
    set_rect(w, h);
    set_data(page);
    // A failed ASSERT here returns from show() only; the calling test goes on.
    ASSERT_TRUE(pump_until([&] { return loaded(); }));
  }
  int key(std::uint16_t code) { return IHtmlViewer_HandleEvent(viewer_, EVT_KEY, code, 0); }
  int pen(std::uint16_t event, int x, int y) {
    // x goes in the high 16 bits and y in the low 16: (200, 300) becomes 0x00C8012C. The casts
    // through uint16_t keep a negative y from spreading its sign bits over x.
    return IHtmlViewer_HandleEvent(viewer_, event, 0,
                                   static_cast<std::uint32_t>(static_cast<std::uint16_t>(x)) << 16 |
                                       static_cast<std::uint16_t>(y));
  }

  NavRGB at(int x, int y) { return envtest::pixel(env_, x, y); }
  // Writes the back buffer to bin/test-output/viewer_NAME.png.
  void shot(const std::string& name) {
    const std::filesystem::path out = platform::executable_dir() / "test-output" / ("viewer_" + name + ".png");
    std::filesystem::create_directories(out.parent_path());
    EXPECT_TRUE(platform::write_png(env_->dc.bitmap, out).ok()) << out;
  }
  // A file of the data folder.
  void data_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(device_.fs() / "Nav" / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A route that answers a PNG, its body held until the gate of the same name opens.
  void picture_route(const std::string& path, const std::vector<std::uint8_t>& png, const std::string& gate = {},
                     const std::string& status = "200 OK") {
    fixture::Route r;
    r.path = path;
    r.head = {"HTTP/1.1 " + status, "Content-Type: image/png"};
    // The PNG is sent whatever the status says, so an error status can carry a picture too.
    r.body.assign(png.begin(), png.end());
    if (!gate.empty()) r.gate = gate;
    server_.add_route(r);
  }
  std::vector<std::string> request_paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }
  // The first item of a kind, -1 when there is none.
  int first_of(int kind) const {
    // Items are found by walking from offset 0 with HtmlDoc_Next. The result is an offset into the
    // stream, where the item's kind is stored, not the item's ordinal number.
    for (int o = 0; o < view_->stream_length; o = HtmlDoc_Next(view_, o))
      if (view_->stream[o] == kind) return o;
    return -1;
  }
  std::vector<int> all_of(int kind) const {
    std::vector<int> out;
    for (int o = 0; o < view_->stream_length; o = HtmlDoc_Next(view_, o))
      if (view_->stream[o] == kind) out.push_back(o);
    return out;
  }

  // Members are destroyed in reverse order, so the device, declared first, outlives the server and
  // everything else here.
  platform::test::TempDevice device_;
  fixture::Server server_;
  HWND window_ = nullptr;
  EnvContext* env_ = nullptr;
  IShell* shell_ = nullptr;
  IHtmlViewer* viewer_ = nullptr;
  HtmlView* view_ = nullptr;
  std::string base_;
  std::vector<Seen> seen_;
  std::mutex lock_;
  std::condition_variable cv_;
  int wakes_ = 0;
};

}  // namespace viewertest
