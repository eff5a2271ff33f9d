// An environment with the shell and the web part on a temporary device, the fixture server on
// 127.0.0.1 (the service's host) and 127.0.0.2 (another host), and requests made through the
// environment's IWeb with the test thread as the UI thread.
#pragma once

#include <atomic>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nav/env/classes.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/services/tests/services_test_support.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "nav/web/web_internal.h"
#include "nav/web/web_transport.h"
#include "platform/api/registry.h"
#include "tools/fixture-server/fixture_server.h"

namespace webtest {

// Both addresses are loopback, so one fixture server plays two hosts; the ServiceHosts value set
// in SetUp names just the first of them.
inline fixture::ServerOptions two_hosts() {
  fixture::ServerOptions o;
  o.listeners = {fixture::Listener{"127.0.0.1"}, fixture::Listener{"127.0.0.2"}};
  return o;
}

// Connection manager calls that count what the transport asked for.
inline std::atomic<int> g_establish{0};
// Counts before it forwards, so a refused attempt counts too. The counter is atomic because the
// transport connects on its worker threads.
inline HRESULT counting_establish(CONNMGR_CONNECTIONINFO* info, HANDLE* connection) {
  ++g_establish;
  return ConnMgrEstablishConnection(info, connection);
}
inline const HttpConnMgrCalls kCounting{counting_establish, ConnMgrConnectionStatus, ConnMgrReleaseConnection};

// What one request left behind. Its address serves as completion data and as handler context, so a
// Call must stay in place and alive until its request has ended. The handlers fill `stages` and
// `headers` on the worker, so read them after `done`.
struct Call {
  bool done = false;
  IWebResponse* response = nullptr;
  EnvCallback callback{};
  std::vector<std::int32_t> stages;
  std::vector<std::pair<std::string, std::string>> headers;
  std::thread::id handler_thread;
  ~Call() { Nav_ReleaseAndClear(response); }
};

inline void on_done(void* data) { static_cast<Call*>(data)->done = true; }
inline void on_status(std::uintptr_t context, std::int32_t stage, std::int32_t) {
  auto* c = reinterpret_cast<Call*>(context);
  c->stages.push_back(stage);
  c->handler_thread = std::this_thread::get_id();
}
inline void on_header(std::uintptr_t context, const char* name, const WebHeaderValue* v) {
  auto* c = reinterpret_cast<Call*>(context);
  // The value is both counted and NUL-terminated, and the two must agree. It is copied because the
  // transport's buffer does not outlive the header parsing.
  EXPECT_EQ(std::strlen(v->text), v->length);
  c->headers.emplace_back(name, std::string(v->text, v->length));
  c->handler_thread = std::this_thread::get_id();
}

class WebTest : public navtest::ServicesTest {
 protected:
  void SetUp() override {
    // Both registrations come before make_env, because an environment gets its IWeb from the
    // registered web part.
    Shell_Register();
    Web_Register();
    set_registry_string(u"ServiceHosts", u"127.0.0.1");
    connection("connected");
    make_env();
    Helper_strlcpy(env_->device_serial, "SER-0042", sizeof env_->device_serial);
    Helper_strlcpy(env_->device_maker, "Maker", sizeof env_->device_maker);
    Helper_strlcpy(env_->device_model, "Model 7", sizeof env_->device_model);
    ASSERT_NE(env_->web, nullptr);
    // The counter is shared by the whole process, so it is set back to 0 for each test.
    g_establish = 0;
    Http_SetConnMgrCalls(&kCounting);
  }
  void TearDown() override {
    // Workers use the environment, so they must end before the base class tears down.
    EXPECT_TRUE(Http_WaitForWorkers(20000));
    navtest::ServicesTest::TearDown();
    // A connection kept from this test would make the next test's Http_Connect return 0 without a
    // call to establish.
    Http_ResetConnection();
    Http_SetConnMgrCalls(nullptr);
  }
  void connection(const char* behaviour) {
    ASSERT_TRUE(device_.device().update_setting("connection", "behaviour", behaviour));
  }
  void set_registry_string(const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * 2)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void set_registry_dword(const char16_t* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kHostRegistryKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void set_web(std::vector<WebOpt> options) {
    // The terminator is added here, so callers pass real options only, or none.
    options.push_back({WOPT_END, 0});
    NavOps<IWebOpsTable>(env_->web)->AddOpt(env_->web, options.data());
  }
  // Starts a request with the call's handlers added to `options`.
  void start(Call& call, const std::string& url, std::vector<WebOpt> options = {}) {
    call.callback.notify = on_done;
    call.callback.notify_data = &call;
    options.insert(options.begin(), {{WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(&call)},
                                     {WOPT_ON_STATUS, reinterpret_cast<std::uintptr_t>(on_status)},
                                     {WOPT_ON_HEADER, reinterpret_cast<std::uintptr_t>(on_header)}});
    options.push_back({WOPT_END, 0});
    NavOps<IWebOpsTable>(env_->web)->GetResponseV(env_->web, &call.response, &call.callback, url.c_str(),
                                                 options.data());
  }
  bool fetch(Call& call, const std::string& url, std::vector<WebOpt> options = {}) {
    // The completion is posted to the UI thread, which is this one, so it can run only while the
    // test pumps.
    start(call, url, std::move(options));
    return pump_until([&] { return call.done; });
  }
  // Built before SetUp and destroyed after TearDown, so it still answers while TearDown waits for
  // the workers.
  fixture::Server server_{two_hosts()};
};

}  // namespace webtest
