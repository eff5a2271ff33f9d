// Test support for the page browser: the core's environment and applet with the real request
// chain, the fixture server on 127.0.0.1 (the service's host, "ServiceHosts") and 127.0.0.2, and
// an "mviewer.bar" written at run time from the built-in one with the server's addresses in
// strings 99, 100 and 101.
#pragma once

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/tests/core_fixture.h"
#include "nav/applet/tests/mviewer_package.h"
#include "nav/applet/res.h"
#include "nav/package/package.h"
#include "nav/web/web_transport.h"
#include "platform/api/registry.h"
#include "platform/base/text.h"
#include "tools/fixture-server/fixture_server.h"

namespace browsertest {

using coretest::call_texts;
using coretest::count;

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using navtest::changed_mviewer;
using navtest::StringChanges;

class BrowserTest : public coretest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ASSERT_TRUE(device_.device().update_setting("connection", "behaviour", "connected"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    const std::u16string hosts = u"127.0.0.1";
    RegSetValueExW(key, u"ServiceHosts", 0, REG_SZ, reinterpret_cast<const BYTE*>(hosts.c_str()),
                   static_cast<DWORD>((hosts.size() + 1) * 2));
    RegCloseKey(key);
  }

  // The strings of the server's addresses, then `more`.
  StringChanges addresses(StringChanges more = {}) {
    StringChanges c{{99, server_.url("/")}, {100, server_.url("/stockpage.db")}, {101, server_.url("/top")}};
    for (auto& [id, text] : more) c[id] = text;
    return c;
  }

  // The environment and the applet with its request chain; the stock package of the tests in the
  // data folder unless `package` is false.
  void begin(StringChanges more = {}, bool package = true) {
    use_mviewer(changed_mviewer(addresses(std::move(more))));
    if (package) put_stock_package();
    start();
    if (HasFatalFailure()) return;
    app_->proxy = nullptr;  // the chain makes its own
    app_->screenMode = MODE_PAGE;
    ASSERT_EQ(PageState_Init(app_->page), 1);
    StockPage_Open(app_);
    ASSERT_EQ(Applet_CreateWebChain(app_), 1);
    coretest::reset();
  }

  // The normal font of the display at `height` pixels (ascent and descent) until the test ends.
  void use_normal_font_height(int height) {
    ASSERT_EQ(IFont_New(app_->shell, app_->module, &font_, height), NAV_SUCCESS);
    saved_font_ = IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, font_);
    ASSERT_EQ(Util_GetFontHeight(app_->display), height);
  }

  // Releases the chain, the history and the applet; begin() may follow.
  void end() {
    if (app_) {
      Applet_ReleaseWebChain(app_, 0);
      Browser_FreeState(app_);
    }
    if (env_) Env_DispatchEvents(env_);
    EXPECT_TRUE(Http_WaitForWorkers(20000));
    stop();
  }

  void TearDown() override {
    if (font_) {
      IDisplay_SetFont(app_->display, NAV_FONT_NORMAL, saved_font_);
      Nav_ReleaseAndClear(font_);
    }
    if (app_) {
      Applet_ReleaseWebChain(app_, 0);
      Browser_FreeState(app_);
    }
    if (env_) Env_DispatchEvents(env_);
    EXPECT_TRUE(Http_WaitForWorkers(20000));
    CoreTest::TearDown();
    Http_ResetConnection();
  }

  // Runs the ring and the window messages until `done` holds (false after 20 s of real time).
  template <class Done>
  bool pump_until(Done done) {
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > guard) return false;
      Env_DispatchEvents(env_);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Requests `url` with a GET and waits until the request has ended.
  bool load(const std::string& url) {
    Browser_SendRequest(app_, url.c_str(), 1);
    return pump_until([&] { return app_->requestRunning == 0; });
  }
  void add_route(const std::string& head, const std::string& body) {
    fixture::Route route = fixture::parse_route(head + "\n");
    route.body = body;
    server_.add_route(route);
  }
  std::string page() const { return app_->pageBuffer; }
  int history_count() const {
    int n = 0;
    for (char* e : app_->history) n += e != nullptr;
    return n;
  }
  std::string current_url() const {
    const char* e = Browser_GetCurrentEntry(app_, 0);
    return e ? std::string(e, std::strcspn(e, "\r\n")) : std::string();
  }
  std::string resource(std::uint32_t id) {
    char text[4096] = {};
    Res_LoadString(app_->shell, id, text, sizeof text);
    return text;
  }

  IFont* font_ = nullptr;
  IFont* saved_font_ = nullptr;
  fixture::Server server_{fixture::ServerOptions{{fixture::Listener{"127.0.0.1"}, fixture::Listener{"127.0.0.2"}}}};
};

}  // namespace browsertest
