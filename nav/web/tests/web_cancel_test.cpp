// Cancelling requests while their workers run: nothing is posted, nothing is freed under the
// worker (AddressSanitizer and ThreadSanitizer watch), and the running-transfer flag counts
// every transfer.
#include <chrono>
#include <future>

#include "nav/web/tests/web_test_support.h"

using namespace webtest;

namespace {

constexpr char kStall[] = "@path /stall\n@stall 100\n@body-size 100000\nHTTP/1.1 200 OK\n\n";

bool wait_until(const std::function<bool()>& done) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > guard) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(WebTest, CancelDuringTheBodyReadPostsNothing) {
  server_.add_route(kStall);
  Call call;
  start(call, server_.url("/stall"));
  // Stage 5 comes right before the status and the body are read.
  ASSERT_TRUE(pump_until([&] { return !call.stages.empty() && call.stages.back() == 5; }));
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the worker reach its read
  ASSERT_NE(call.callback.cancel, nullptr);
  call.callback.cancel(&call.callback);
  EXPECT_EQ(env_->transfer_running.load(), 0);
  ASSERT_TRUE(Http_WaitForWorkers(20000));
  Env_DispatchEvents(env_);
  EXPECT_FALSE(call.done);
  EXPECT_EQ(call.response, nullptr);
}

// The transport on its own: the worker is known to be past the headers, inside the body read.
TEST_F(WebTest, TransportCancelInsideTheReadEndsTheWorker) {
  server_.add_route(kStall);
  struct Probe {
    std::promise<void> headers;
    std::atomic<bool> told{false};
    bool completed = false;
  } probe;
  HttpRequest q;
  Http_AddDeviceHeaders(&q, "", "", "", "");
  q.context = reinterpret_cast<std::uintptr_t>(&probe);
  q.on_header = [](std::uintptr_t c, const char*, const WebHeaderValue*) {
    auto* p = reinterpret_cast<Probe*>(c);
    if (!p->told.exchange(true)) p->headers.set_value();
  };
  CallbackPair_Set(&q.completion, [](void* d) { static_cast<Probe*>(d)->completed = true; }, &probe);
  ASSERT_EQ(Http_StartRequest(&q, server_.url("/stall").c_str()), 1);
  ASSERT_EQ(probe.headers.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Http_Cancel(&q);
  ASSERT_TRUE(Http_WaitForWorkers(20000));
  Env_DispatchEvents(env_);
  EXPECT_FALSE(probe.completed);
  EXPECT_EQ(q.body, nullptr);
  Http_FreeRequest(&q);
}

TEST_F(WebTest, CancelRightAfterTheStartAndRacingTheEnd) {
  server_.add_route("@path /p\nHTTP/1.1 200 OK\n\nbody");
  for (int i = 0; i < 20; ++i) {
    Call call;
    start(call, server_.url("/p"));
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i));
    call.callback.cancel(&call.callback);
    ASSERT_TRUE(Http_WaitForWorkers(20000));
    Env_DispatchEvents(env_);
    EXPECT_FALSE(call.done);
  }
}

TEST_F(WebTest, TransferFlagStaysWhileAnotherTransferRuns) {
  server_.add_route(kStall);
  server_.add_route("@path /quick\nHTTP/1.1 200 OK\n\nq");
  Call slow, quick;
  start(slow, server_.url("/stall"));
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(20)));
  start(quick, server_.url("/quick"));
  ASSERT_TRUE(wait_until([] { return Http_RunningWorkers() == 1; }));
  Env_DispatchEvents(env_);
  // The quick one has ended, the slow one still runs: the flag holds its callback back.
  EXPECT_EQ(env_->transfer_running.load(), 1);
  EXPECT_FALSE(quick.done);
  slow.callback.cancel(&slow.callback);
  EXPECT_EQ(env_->transfer_running.load(), 0);
  ASSERT_TRUE(pump_until([&] { return quick.done; }));
  ASSERT_NE(quick.response, nullptr);
  EXPECT_EQ(IWebResponse_GetInfo(quick.response)->status, 200);
  EXPECT_FALSE(slow.done);
}

TEST_F(WebTest, DestroyingTheEnvironmentCancelsWhatRuns) {
  server_.add_route(kStall);
  Call call;
  start(call, server_.url("/stall"));
  ASSERT_TRUE(server_.wait_for_requests(1, std::chrono::seconds(20)));
  Env_Destroy(env_);
  env_ = nullptr;
  EXPECT_EQ(Http_RunningWorkers(), 0);
  EXPECT_FALSE(call.done);
}

}  // namespace
