// Requests through the environment's IWeb against the fixture server: the headers each host
// receives, the handlers' view of the response, the body in its ways of ending, the connection
// manager, and the header parser on its own.
#include <string>

#include "nav/web/tests/web_test_support.h"
#include "nav/env/class_ids.h"
#include "nav/shell/streams.h"

using namespace webtest;

namespace {

// Most tests give the fixture server a scripted route, send a request through the environment's
// IWeb and compare two views: what the server logged and what the response or the handlers hold.
// fetch is used where an answer is expected; the refused connection uses start and then waits for
// the workers, since no completion arrives. The last two tests call the header functions directly,
// with no server. Bodies are read here by the length the response reports, so a wrong length shows
// up as wrong text.
std::string body_of(IWebResponse* r) {
  WebRespInfo* info = IWebResponse_GetInfo(r);
  if (!info || !info->body) return {};
  std::uint32_t size = 0;
  const std::uint8_t* b = MemSource_GetBuffer(info->body, &size);
  return std::string(reinterpret_cast<const char*>(b), info->length);
}

// Sends the same request to two listeners. The phone id and the calling line id may reach only the
// first, although the line id comes from the default headers that both requests share.
TEST_F(WebTest, IdentifyingHeadersGoOnlyToTheServiceHost) {
  server_.add_route("@path /p\nHTTP/1.1 200 OK\nContent-Type: text/plain\n\nhello");
  set_web({{WOPT_AGENT, reinterpret_cast<std::uintptr_t>("Agent/1")},
           {WOPT_HEADERS, reinterpret_cast<std::uintptr_t>("x-up-calling-line-id: 0912345678\r\nX-Default: d\r\n")}});
  // Listener 0 comes first, so log[0] below is the service host's request and log[1] the other's.
  for (std::size_t listener : {0u, 1u}) {
    Call call;
    ASSERT_TRUE(fetch(call, server_.url("/p", listener),
                      {{WOPT_HEADERS, reinterpret_cast<std::uintptr_t>("X-One: 1\r\n")},
                       {WOPT_HEADERS, reinterpret_cast<std::uintptr_t>("X-Two: 2\r\n")}}));
    ASSERT_NE(call.response, nullptr);
    WebRespInfo* info = IWebResponse_GetInfo(call.response);
    EXPECT_EQ(info->status, 200);
    EXPECT_STREQ(info->content_type, "text/plain");
    EXPECT_EQ(info->length, 5u);
    EXPECT_EQ(body_of(call.response), "hello");
    EXPECT_EQ(info->extra, nullptr);
    // on_response fills both words with -1 for every response.
    EXPECT_EQ(info->word6, -1);
    EXPECT_EQ(info->word7, -1);
  }
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 2u);
  const auto& service = log[0];
  const auto& other = log[1];
  EXPECT_EQ(service.local_address, "127.0.0.1");
  EXPECT_EQ(service.header("x-up-phone-id"), "SER-0042");
  EXPECT_EQ(service.header("x-up-calling-line-id"), "0912345678");
  // The fixture gives an empty text here, while the device and agent headers checked in the loop
  // below do arrive at both hosts.
  EXPECT_EQ(other.header("x-up-phone-id"), "");
  EXPECT_EQ(other.header("x-up-calling-line-id"), "");
  for (const auto& r : log) {
    EXPECT_EQ(r.header("x-up-device-manufacturer"), "Maker");
    EXPECT_EQ(r.header("x-up-device-model"), "Model 7");
    EXPECT_EQ(r.header("User-Agent"), "Agent/1");
    EXPECT_EQ(r.header("x-up-operator-name"), "");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.method, "GET");
  }
  // Default headers, then the device's, then the request's in list order.
  std::string order;
  // The prefix test is case-sensitive: "X-" leaves out the lower-case x-up- headers, and the
  // device model is let in by name to mark where the device's block stands.
  for (const auto& h : other.headers)
    if (h.rfind("X-", 0) == 0 || h.rfind("x-up-device-model", 0) == 0) order += h.substr(0, h.find(':')) + ";";
  EXPECT_EQ(order, "X-Default;x-up-device-model;X-One;X-Two;");
}

// "Post" must fall back to GET and drop the body, although WOPT_BODY is given each time. The
// version follows the verb: HTTP/1.1 with POST, HTTP/1.0 with GET in the test above.
TEST_F(WebTest, VerbChoosesPostOnlyForPostInUpperOrLowerCase) {
  server_.add_route("@path /form\nHTTP/1.1 200 OK\n\nok");
  static const char kBody[] = "a=1&b=2";
  IPeek* peek = nullptr;
  ASSERT_EQ(IShell_CreateInstance(env_->shell, CLSID_PEEK, reinterpret_cast<void**>(&peek)), NAV_SUCCESS);
  // 7 is the length of "a=1&b=2" without its NUL. One source serves all three requests and is
  // released after the last.
  MemSource_Set(peek, kBody, 7, 1, nullptr, nullptr);
  for (const char* verb : {"POST", "post", "Post"}) {
    Call call;
    ASSERT_TRUE(fetch(call, server_.url("/form"), {{WOPT_VERB, reinterpret_cast<std::uintptr_t>(verb)},
                                                   {WOPT_BODY, reinterpret_cast<std::uintptr_t>(peek)}}));
  }
  peek->ops->Release(peek);
  auto log = server_.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].version, "HTTP/1.1");
  EXPECT_EQ(log[0].body, "a=1&b=2");
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[2].method, "GET");
  EXPECT_EQ(log[2].body, "");
}

// The worker produces stages and headers, so the thread id check shows that they were handed over
// before the handlers ran.
TEST_F(WebTest, StagesAndHeadersReachTheHandlersOnTheUiThread) {
  server_.add_route(
      "@path /h\nHTTP/1.1 302 Found\ncontent-encoding: gzip\nContent-encoding: other\nX-Tight:v\nX-Wide:  two\n"
      "Location: /next\n\n");
  Call call;
  ASSERT_TRUE(fetch(call, server_.url("/h")));
  EXPECT_EQ(call.handler_thread, std::this_thread::get_id());
  EXPECT_EQ(call.stages, (std::vector<std::int32_t>{0, 2, 3, 4, 5}));
  // Compares names exactly, since the test is about case: "content-encoding" is renamed, while
  // "Content-encoding" keeps its spelling.
  auto find = [&](const std::string& name) {
    for (auto& [n, v] : call.headers)
      if (n == name) return v;
    return std::string("<none>");
  };
  EXPECT_EQ(find("Content-Encoding"), "gzip");
  EXPECT_EQ(find("Content-encoding"), "other");
  EXPECT_EQ(find("content-encoding"), "<none>");
  EXPECT_EQ(find("X-Tight"), "v");
  // One space after the colon is dropped and the second stays in the value. X-Tight has none and
  // loses nothing.
  EXPECT_EQ(find("X-Wide"), " two");
  EXPECT_EQ(find("Location"), "/next");
  // Redirects are not followed by the transport: the 302 itself is the answer.
  WebRespInfo* info = IWebResponse_GetInfo(call.response);
  EXPECT_EQ(info->status, 302);
  EXPECT_EQ(info->content_type, nullptr);
  EXPECT_EQ(server_.requests().size(), 1u);
}

// Tells apart a body that ends early but cleanly, which is kept, from a connection that breaks,
// which loses even the status.
TEST_F(WebTest, BodyEndings) {
  server_.add_route("@path /nolength\n@length none\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server_.add_route("@path /short\n@cut 300\n@body-size 1000\nHTTP/1.1 200 OK\n\n");
  server_.add_route("@path /reset\n@reset 300\n@body-size 100000\nHTTP/1.1 200 OK\nContent-Type: text/html\n\n");
  // 2147483648 is 2^31, one more than a signed 32-bit length can hold. The status survives, but
  // there is no body.
  server_.add_route("@path /huge\n@cut 10\n@body-size 10\nHTTP/1.1 200 OK\nContent-Length: 2147483648\n\n");
  server_.add_route("@path /empty\nHTTP/1.1 204 No Content\n\n");
  struct Case {
    const char* path;
    std::int32_t status;
    std::uint32_t length;
    bool body;
  } cases[] = {
      {"/nolength", 200, 5000, true},  // every byte that arrived
      {"/short", 200, 300, true},      // fewer than announced, then a clean end
      {"/reset", 0, 0, false},         // failed part-way: no response, not a padded body
      {"/huge", 200, 0, false},        // too large: nothing taken in
      {"/empty", 204, 0, false},
  };
  for (const auto& c : cases) {
    Call call;
    ASSERT_TRUE(fetch(call, server_.url(c.path))) << c.path;
    ASSERT_NE(call.response, nullptr) << c.path;
    WebRespInfo* info = IWebResponse_GetInfo(call.response);
    EXPECT_EQ(info->status, c.status) << c.path;
    EXPECT_EQ(info->length, c.length) << c.path;
    EXPECT_EQ(info->body != nullptr, c.body) << c.path;
    if (c.body) {
      // Compares the bytes as well as the count, so a short body filled up to its announced length
      // would not pass.
      EXPECT_EQ(body_of(call.response), fixture::generated_body(c.length)) << c.path;
    }
  }
}

// With a limit of 4096, a body of exactly 4096 bytes passes and one of 5000 does not.
TEST_F(WebTest, BodyLimitIsASetting) {
  set_registry_dword(kWebBodyLimitValue, 4096);
  server_.add_route("@path /big\n@length none\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server_.add_route("@path /announced\n@body-size 5000\nHTTP/1.1 200 OK\n\n");
  server_.add_route("@path /fits\n@length none\n@body-size 4096\nHTTP/1.1 200 OK\n\n");
  Call big, announced, fits;
  ASSERT_TRUE(fetch(big, server_.url("/big")));
  // Without an announced length the excess shows only while reading, and the whole response fails
  // with status 0.
  EXPECT_EQ(IWebResponse_GetInfo(big.response)->status, 0);
  EXPECT_EQ(IWebResponse_GetInfo(big.response)->body, nullptr);
  ASSERT_TRUE(fetch(announced, server_.url("/announced")));
  // Here the length is announced, and the response comes back without a body.
  EXPECT_EQ(IWebResponse_GetInfo(announced.response)->length, 0u);
  EXPECT_EQ(IWebResponse_GetInfo(announced.response)->body, nullptr);
  ASSERT_TRUE(fetch(fits, server_.url("/fits")));
  EXPECT_EQ(IWebResponse_GetInfo(fits.response)->length, 4096u);
}

// A failed connect is still delivered: the caller gets a response object with status 0, not a null
// pointer.
TEST_F(WebTest, NoServerGivesStatusZero) {
  Call call;
  ASSERT_TRUE(fetch(call, "http://127.0.0.1:1/none"));
  ASSERT_NE(call.response, nullptr);
  EXPECT_EQ(IWebResponse_GetInfo(call.response)->status, 0);
  EXPECT_EQ(IWebResponse_GetInfo(call.response)->body, nullptr);
}

TEST_F(WebTest, ConnectionAlreadyUpSkipsTheEstablishCall) {
  server_.add_route("@path /p\nHTTP/1.1 200 OK\n\nx");
  Call first, second;
  ASSERT_TRUE(fetch(first, server_.url("/p")));
  // g_establish counts the establish calls. It must still be 1 after the second fetch, which finds
  // the connection up.
  EXPECT_EQ(g_establish, 1);
  ASSERT_TRUE(fetch(second, server_.url("/p")));
  EXPECT_EQ(g_establish, 1);
  EXPECT_EQ(Http_Connect(), 0);
}

// Unlike a failed connect, a refusal by the connection manager delivers nothing, so the caller's
// callback is never resumed. Only stage 0 is reported and the server sees no request.
TEST_F(WebTest, RefusedConnectionEndsWithoutPosting) {
  connection("refuse");
  server_.add_route("@path /p\nHTTP/1.1 200 OK\n\nx");
  Call call;
  start(call, server_.url("/p"));
  // Waiting for the workers first means that anything they posted is in the ring when the events
  // are dispatched, so done staying false proves that no completion was sent.
  ASSERT_TRUE(Http_WaitForWorkers(20000));
  Env_DispatchEvents(env_);
  EXPECT_FALSE(call.done);
  EXPECT_EQ(call.response, nullptr);
  EXPECT_EQ(call.stages, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(g_establish, 1);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(env_->transfer_running.load(), 0);
  // The pending record is the caller's to cancel.
  call.callback.cancel(&call.callback);
}

TEST_F(WebTest, NullUrlStartsNothing) {
  Call call;
  // A non-null marker, never dereferenced: it shows that the out pointer is cleared even though
  // the null url ends the call early.
  call.response = reinterpret_cast<IWebResponse*>(1);
  call.callback.notify = on_done;
  NavOps<IWebOpsTable>(env_->web)->GetResponseV(env_->web, &call.response, &call.callback, nullptr, nullptr);
  EXPECT_EQ(call.response, nullptr);
  // A null cancel hook is how the caller learns that there is nothing to cancel.
  EXPECT_EQ(call.callback.cancel, nullptr);
  EXPECT_EQ(Http_RunningWorkers(), 0);
}

TEST(WebHeaders, ParserSplitsLinesAndRenamesOnlyLowerCaseContentEncoding) {
  std::string raw("HTTP/1.1 200 OK\0content-encoding: gzip\0Content-encoding: x\0A:b\0\0C:  d\0junk\0", 69);
  std::vector<std::pair<std::string, std::string>> got;
  Http_ParseHeaders(
      [](std::uintptr_t ctx, const char* name, const WebHeaderValue* v) {
        // The context is the address of got. Texts are copied because the parser hands out
        // pointers into raw.
        reinterpret_cast<decltype(got)*>(ctx)->emplace_back(name, std::string(v->text, v->length));
        EXPECT_EQ(v->zero, 0u);
      },
      reinterpret_cast<std::uintptr_t>(&got), raw.data(), static_cast<std::uint32_t>(raw.size()));
  // The status line and the empty line give no entry, and the order of the lines is kept.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"Content-Encoding", "gzip"}, {"Content-encoding", "x"}, {"A", "b"}, {"C", " d"}}));
  EXPECT_NE(raw.find("Content-Encoding:"), std::string::npos);  // the colon is put back
}

// Each empty text is left out by itself: with a maker but no model, only the manufacturer line is
// built. The serial goes to phone_id and not into that text.
TEST(WebDeviceHeaders, EmptyTextsGiveNoDeviceHeaderText) {
  HttpRequest q;
  Http_AddDeviceHeaders(&q, "", "", "", "");
  EXPECT_EQ(q.device_headers, nullptr);
  Http_AddDeviceHeaders(&q, "S", "M", "", "");
  EXPECT_STREQ(q.device_headers, "x-up-device-manufacturer: M\r\n");
  EXPECT_STREQ(q.phone_id, "S");
  EXPECT_STREQ(Http_SetExtraHeaders(&q, "A: 1\r\n"), "A: 1\r\n");
  // A second call appends to the first, which is how a request can carry several WOPT_HEADERS
  // options; a null text gives null back.
  EXPECT_STREQ(Http_SetExtraHeaders(&q, "B: 2\r\n"), "A: 1\r\nB: 2\r\n");
  EXPECT_EQ(Http_SetExtraHeaders(&q, nullptr), nullptr);
  Http_FreeRequest(&q);
}

}  // namespace
