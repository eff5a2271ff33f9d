// Closing handles from another thread while a worker is blocked on them.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/net/tests/http_client.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

using namespace nettest;

namespace {

// Set by a worker right before it reads; the status callback then tells the test that the read
// is under way (bytes arrive only while a call drives the exchange).
struct ReadProbe {
  std::atomic<bool> reading{false};
  std::promise<void> inside_read;
  // A promise can be set only once and a second set_value throws, so only the first callback to
  // swap this flag sets it.
  std::atomic<bool> told{false};
};

void on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  auto* probe = reinterpret_cast<ReadProbe*>(context);
  // The swap comes last in the condition: a RESPONSE_RECEIVED during the send finds reading false,
  // stops there and does not use up the flag.
  if (status == INTERNET_STATUS_RESPONSE_RECEIVED && probe->reading && !probe->told.exchange(true))
    probe->inside_read.set_value();
}

TEST(Cancel, ClosingAHandleFromAnotherThreadEndsABlockedRead) {
  // Each round closes a different level, since closing a connection or a session must also end the
  // request opened below it.
  enum class Close { Request, Connection, Session };
  for (Close which : {Close::Request, Close::Connection, Close::Session}) {
    platform::test::TempDevice device;
    fixture::Server server;
    // 10 bytes, then (once the test opens the gate) 10 more, then nothing until the client leaves.
    server.add_route("@path /hang\n@gate more 10\n@stall 20\n@body-size 1000\nHTTP/1.1 200 OK\n\n");

    ReadProbe probe;
    HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // Longer than the 30-second wait below, so a time-out cannot pass for the cancellation.
    DWORD sixty = 60000;
    ASSERT_TRUE(InternetSetOptionW(s, INTERNET_OPTION_RECEIVE_TIMEOUT, &sixty, sizeof sixty));
    InternetSetStatusCallbackW(s, on_status);
    auto context = reinterpret_cast<DWORD_PTR>(&probe);
    HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, context);
    HINTERNET q = HttpOpenRequestW(k, u"GET", u"/hang", nullptr, nullptr, nullptr, 0, context);
    ASSERT_NE(q, nullptr);

    // The last error belongs to the thread that made the call, so the worker reads it and carries
    // it out with the result.
    struct Outcome {
      BOOL ok;
      DWORD error;
    };
    auto worker = std::async(std::launch::async, [&] {
      if (!HttpSendRequestW(q, nullptr, 0, nullptr, 0)) return Outcome{FALSE, GetLastError()};
      char buffer[1000];
      DWORD got = 0;
      probe.reading = true;
      BOOL ok = InternetReadFile(q, buffer, sizeof buffer, &got);  // wants 1000: blocks after 20
      return Outcome{ok, ok ? 0 : GetLastError()};
    });

    while (!probe.reading) std::this_thread::yield();
    // The gate opens only once the worker is about to read, so that the next bytes fire the probe;
    // opened earlier, they might arrive during the send, while reading is still false.
    server.open_gate("more");
    probe.inside_read.get_future().wait();
    HINTERNET target = which == Close::Request ? q : which == Close::Connection ? k : s;
    EXPECT_TRUE(InternetCloseHandle(target));

    ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    Outcome o = worker.get();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, ERROR_INTERNET_OPERATION_CANCELLED);
    InternetCloseHandle(s);
  }
}

TEST(Cancel, ClosingDuringTheSendEndsIt) {
  platform::test::TempDevice device;
  fixture::Server server;
  // The long delay keeps the worker inside HttpSendRequestW until the close; the answer is not
  // meant to arrive.
  server.add_route("@path /slow\n@delay 60000\nHTTP/1.1 200 OK\n\nlate");
  HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET q = HttpOpenRequestW(k, u"GET", u"/slow", nullptr, nullptr, nullptr, 0, 0);
  auto worker = std::async(std::launch::async, [&] {
    BOOL ok = HttpSendRequestW(q, nullptr, 0, nullptr, 0);
    return ok ? 0 : GetLastError();
  });
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(30)));  // the worker waits for the answer
  InternetCloseHandle(q);
  ASSERT_EQ(worker.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  DWORD e = worker.get();
  EXPECT_EQ(e, ERROR_INTERNET_OPERATION_CANCELLED);
  InternetCloseHandle(s);
}

TEST(Cancel, RequestsOnSeveralThreadsAtOnceEachGetTheirOwnBody) {
  platform::test::TempDevice device;
  fixture::Server server;
  // Sizes 40000 to 40003 differ by one byte each, so a body handed to the wrong thread shows.
  for (int i = 0; i < 4; ++i)
    server.add_route("@path /r" + std::to_string(i) + "\n@drip 5\n@chunk-size 5000\n@body-size " +
                     std::to_string(40000 + i) + "\nHTTP/1.1 200 OK\n\n");
  std::vector<std::future<Reply>> replies;
  // i is captured by value, because the loop moves on while the workers run.
  for (int i = 0; i < 4; ++i)
    replies.push_back(std::async(std::launch::async, [&, i] { return fetch(server.url("/r" + std::to_string(i))); }));
  for (int i = 0; i < 4; ++i) {
    Reply r = replies[i].get();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, fixture::generated_body(40000 + i));
  }
}

}  // namespace
