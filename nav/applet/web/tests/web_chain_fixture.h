// The applet's environment with the web part, the fixture server on loopback as the service's
// host, the stock-page package of the tests in the data folder, and the ring drained on the
// test's thread after every wake.
#pragma once

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "nav/applet/tests/applet_fixture.h"
#include "nav/applet/web/applet_web.h"
#include "nav/env/helpers.h"
#include "nav/services/tests/services_test_support.h"
#include "nav/web/web_transport.h"
#include "platform/api/registry.h"
#include "tools/fixture-server/fixture_server.h"

namespace webchain {

// A request's callback record and what reached the caller's handlers.
struct Call {
  // Set by the callback, so it stays false until the environment dispatches the queued event, even
  // when the response is already in place.
  bool done = false;
  IWebResponse* response = nullptr;
  EnvCallback callback{};
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::int32_t> stages;
  Call() {
    // The callback and the handler context hold this object's address, so a Call has to stay where
    // it was built until its request has finished.
    callback.notify = [](void* data) { static_cast<Call*>(data)->done = true; };
    callback.notify_data = this;
  }
  // Drops the caller's reference. A Call local to a test body therefore lets its response go
  // before TearDown takes the environment down.
  ~Call() { Nav_ReleaseAndClear(response); }
  // The caller's list: its handlers and context.
  std::vector<WebOpt> options(std::vector<WebOpt> more = {}) {
    // The unary plus turns each captureless lambda into a plain function pointer, which can then
    // be stored in the option's integer value.
    std::vector<WebOpt> list = {{WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(this)},
                                {WOPT_ON_STATUS, reinterpret_cast<std::uintptr_t>(+[](std::uintptr_t c, std::int32_t s, std::int32_t) {
                                   reinterpret_cast<Call*>(c)->stages.push_back(s);
                                 })},
                                {WOPT_ON_HEADER, reinterpret_cast<std::uintptr_t>(+[](std::uintptr_t c, const char* n, const WebHeaderValue* v) {
                                   // The text is taken by its length, not up to a terminator.
                                   reinterpret_cast<Call*>(c)->headers.emplace_back(n, std::string(v->text, v->length));
                                 })}};
    list.insert(list.end(), more.begin(), more.end());
    // The terminator goes in last, because entries placed behind it would not belong to the list.
    list.push_back({WOPT_END, 0});
    return list;
  }
  WebRespInfo* info() const { return response ? IWebResponse_GetInfo(response) : nullptr; }
  // Makes one read of the announced length and trims the result to what arrived; a missing
  // response, a missing body or a failed read gives an empty string.
  std::string body() const {
    WebRespInfo* i = info();
    if (!i || !i->body) return {};
    std::string out(i->length, '\0');
    const std::int32_t got = AStream_Read(i->body, out.data(), static_cast<std::int32_t>(out.size()));
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
  }
};

// A file that cannot be opened gives an empty string, which is why SetUp checks the package's
// size.
inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WebChainTest : public applettest::AppletTest {
 protected:
  void SetUp() override {
    AppletTest::SetUp();
    settings_.notify = navtest::WakePump::notify;
    settings_.notify_data = &pump_;
    ASSERT_TRUE(dev_.device().update_setting("connection", "behaviour", "connected"));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
    const std::u16string hosts = u"127.0.0.1";
    // The size is in bytes and includes the terminator: nine characters plus one, times two, is
    // 20.
    RegSetValueExW(key, u"ServiceHosts", 0, REG_SZ, reinterpret_cast<const BYTE*>(hosts.c_str()),
                   static_cast<DWORD>((hosts.size() + 1) * 2));
    RegCloseKey(key);
    const std::string package = file_text(STOCKPAGE_FIXTURE);
    ASSERT_GT(package.size(), 100u);
    put_data_file("stockpage.db", {package.begin(), package.end()});
    // Comes last, so that the settings, the registry value and the package are in place when the
    // environment starts.
    start();
  }
  void TearDown() override {
    // The pointer is still null when a failed assertion left SetUp before start().
    if (env_) Env_DispatchEvents(env_);
    // Workers must have finished before the base class takes down what they may still use.
    EXPECT_TRUE(Http_WaitForWorkers(20000));
    AppletTest::TearDown();
    Http_ResetConnection();
  }

  template <class Done>
  bool pump_until(Done done) {
    return pump_.pump_until(env_, done);
  }

  fixture::Server server_;
  navtest::WakePump pump_;
};

}  // namespace webchain
