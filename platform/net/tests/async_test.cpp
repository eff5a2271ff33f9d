// Asynchronous requests: calls that fail with ERROR_IO_PENDING and complete through the
// status callback, as a client that keeps serving its messages uses them.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/net/tests/http_client.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

using namespace nettest;

namespace {

// Records every notification; a test waits for the next completion.
struct Events {
  struct Event {
    HINTERNET handle;
    DWORD status;
    DWORD_PTR result;
    DWORD error;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Event> events;
  std::size_t completions_taken = 0;

  // May run on a thread other than the test's, so the event is built first and stored under the
  // lock. The context is the Events pointer given when the handle was opened; info is read as
  // INTERNET_ASYNC_RESULT only for the two statuses that carry one.
  static void callback(HINTERNET h, DWORD_PTR context, DWORD status, LPVOID info, DWORD) {
    auto* self = reinterpret_cast<Events*>(context);
    Event e{h, status, 0, 0};
    if (status == INTERNET_STATUS_REQUEST_COMPLETE || status == INTERNET_STATUS_HANDLE_CREATED) {
      auto* r = static_cast<INTERNET_ASYNC_RESULT*>(info);
      e.result = r->dwResult;
      e.error = r->dwError;
    }
    std::lock_guard g(self->m);
    self->events.push_back(e);
    self->cv.notify_all();
  }

  // Waits for the next REQUEST_COMPLETE.
  Event completion() {
    std::unique_lock lk(m);
    Event found{};
    // The predicate rescans the whole record, so a completion that came before the wait is found
    // too. With completions_taken at 1, the first completion meets seen 0 and is passed over, the
    // second meets seen 1 and is returned. seen rises only for completions, as && skips the other
    // events.
    bool ok = cv.wait_for(lk, std::chrono::seconds(30), [&] {
      std::size_t seen = 0;
      for (const auto& e : events)
        if (e.status == INTERNET_STATUS_REQUEST_COMPLETE && seen++ == completions_taken) {
          found = e;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(ok) << "no completion";
    ++completions_taken;
    return found;
  }

  std::vector<Event> of(HINTERNET h) {
    std::lock_guard g(m);
    std::vector<Event> out;
    for (const auto& e : events)
      if (e.handle == h) out.push_back(e);
    return out;
  }
};

struct AsyncRequest {
  HINTERNET session, connection, request;
};

// Order matters: the callback is set on the session before the other handles are opened, because
// they inherit it and their HANDLE_CREATED would otherwise go unrecorded. The non-zero context is
// what lets calls on the request run asynchronously. The caller closes the handles, and events
// must outlive them.
AsyncRequest open_async(const fixture::Server& server, const char16_t* path, Events& events) {
  AsyncRequest a;
  a.session = InternetOpenW(u"async", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  EXPECT_EQ(InternetSetStatusCallbackW(a.session, &Events::callback), nullptr);
  auto ctx = reinterpret_cast<DWORD_PTR>(&events);
  a.connection = InternetConnectW(a.session, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, ctx);
  a.request = HttpOpenRequestW(a.connection, u"GET", path, u"HTTP/1.1", nullptr, nullptr, 0x84400000, ctx);
  return a;
}

TEST(Async, SendAndReadCompleteThroughTheCallback) {
  platform::test::TempDevice device;
  fixture::Server server;
  // The 30000-byte body comes in pieces of 3000 while the test reads 2048 at a time, so reads and
  // chunks do not line up.
  server.add_route("@path /feed\n@drip 2\n@chunk-size 3000\n@body-size 30000\nHTTP/1.1 200 OK\nContent-Type: text/xml\n\n");
  Events events;
  AsyncRequest a = open_async(server, u"/feed", events);
  ASSERT_NE(a.request, nullptr);
  // The handles announce themselves (inheriting the session's callback).
  auto created = events.of(a.request);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].status, INTERNET_STATUS_HANDLE_CREATED);
  EXPECT_EQ(created[0].result, reinterpret_cast<DWORD_PTR>(a.request));
  EXPECT_EQ(events.of(a.connection).size(), 1u);

  // FALSE with ERROR_IO_PENDING means the send was started; its real result comes in the
  // completion's dwResult.
  EXPECT_FALSE(HttpSendRequestW(a.request, nullptr, 0, nullptr, 0));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  auto sent = events.completion();
  EXPECT_EQ(sent.handle, a.request);
  EXPECT_EQ(sent.result, DWORD_PTR(TRUE));
  EXPECT_EQ(query_number(a.request, HTTP_QUERY_STATUS_CODE), 200u);

  std::string body;
  char chunk[2048];
  for (;;) {
    // The structure is in and out: dwBufferLength goes in as the room and comes back as the count,
    // so it is set anew each time. It and chunk must stay in place until a pending read completes.
    INTERNET_BUFFERSA b{};
    b.dwStructSize = sizeof b;
    b.lpvBuffer = chunk;
    b.dwBufferLength = sizeof chunk;
    // A read may also finish at once and return TRUE; then no completion is awaited, and both ways
    // lead to the length check below.
    if (!InternetReadFileExA(a.request, &b, IRF_ASYNC, reinterpret_cast<DWORD_PTR>(&events))) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
      auto done = events.completion();
      ASSERT_EQ(done.result, DWORD_PTR(TRUE)) << done.error;
    }
    if (b.dwBufferLength == 0) break;
    body.append(chunk, b.dwBufferLength);
  }
  EXPECT_EQ(body, fixture::generated_body(30000));

  InternetCloseHandle(a.request);
  auto last = events.of(a.request);
  EXPECT_EQ(last.back().status, INTERNET_STATUS_HANDLE_CLOSING);
  InternetCloseHandle(a.session);
}

TEST(Async, ClosingDuringAPendingReadCancelsItAndClosingIsTheLastWord) {
  platform::test::TempDevice device;
  fixture::Server server;
  server.add_route("@path /hang\n@stall 10\n@body-size 100\nHTTP/1.1 200 OK\n\n");
  Events events;
  AsyncRequest a = open_async(server, u"/hang", events);
  EXPECT_FALSE(HttpSendRequestW(a.request, nullptr, 0, nullptr, 0));
  ASSERT_EQ(events.completion().result, DWORD_PTR(TRUE));

  char chunk[64];
  std::size_t got = 0;
  // Declared outside the loop because the read left pending at the break still refers to it, and
  // the last checks look at it.
  INTERNET_BUFFERSA b{};
  for (;;) {  // the first bytes, then a read that has to wait for ever
    b = INTERNET_BUFFERSA{};
    b.dwStructSize = sizeof b;
    b.lpvBuffer = chunk;
    b.dwBufferLength = sizeof chunk;
    if (!InternetReadFileExA(a.request, &b, IRF_ASYNC, 0)) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
      // Ten bytes are all the server gives before it stalls, so a read that is pending at that
      // point is the one to cancel, and its completion must not be awaited.
      if (got == 10) break;
      ASSERT_EQ(events.completion().result, DWORD_PTR(TRUE));
    }
    got += b.dwBufferLength;
  }
  INTERNET_BUFFERSA second{};
  second.dwStructSize = sizeof second;
  second.lpvBuffer = chunk;
  second.dwBufferLength = sizeof chunk;
  EXPECT_FALSE(InternetReadFileExA(a.request, &second, IRF_ASYNC, 0));  // one call at a time
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  EXPECT_TRUE(InternetCloseHandle(a.request));
  // Nothing of the read reaches the caller after the handle closed.
  auto seen = events.of(a.request);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().status, INTERNET_STATUS_HANDLE_CLOSING);
  std::size_t completions = 0;
  for (const auto& e : seen) completions += e.status == INTERNET_STATUS_REQUEST_COMPLETE;
  // The send and each pending read that finished were taken one by one through completion(), so an
  // extra entry here would be a notification of the cancelled read.
  EXPECT_EQ(completions, events.completions_taken);  // none for the cancelled read
  EXPECT_EQ(b.dwBufferLength, 0u);
  InternetCloseHandle(a.session);
}

// The session is opened as asynchronous, yet with context 0 the send and the read return their
// results directly, and no callback is set.
TEST(Async, ARequestWithoutAContextRunsSynchronously) {
  platform::test::TempDevice device;
  fixture::Server server;
  server.add_route("@path /x\nHTTP/1.1 200 OK\n\nplain");
  HINTERNET s = InternetOpenW(u"async", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
  HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET q = HttpOpenRequestW(k, u"GET", u"/x", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpSendRequestW(q, nullptr, 0, nullptr, 0));
  char buf[16];
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(q, buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "plain");
  InternetCloseHandle(s);
}

}  // namespace
