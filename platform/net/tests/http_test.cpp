// The HTTP client against the loopback fixture server.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/api/http.h"
#include "platform/base/faults.h"
#include "platform/net/tests/http_client.h"
#include "platform/testing/temp_device.h"
#include "tools/fixture-server/fixture_server.h"

using namespace nettest;

namespace {

// Runs the platform's HTTP calls against a local fixture server and checks both ends: what the
// caller gets back and what the server logged. Each test registers routes as short text scripts,
// then sends requests through fetch, or through raw handles where it must look at the request
// between calls or after the answer. Every test gets its own device and server. Loops that check
// the log per case clear it first, so counts and log[0] belong to the current case. The small
// helpers unpack a gzip body and find a header line in a logged request.
std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window and the added 16 makes zlib accept only a gzip wrapper, so plain zlib
  // or uncompressed data ends in an empty result.
  inflateInit2(&z, 15 + 16);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = inflate(&z, Z_FINISH);
  // Only a complete stream counts. Damaged or cut data, or output beyond the 1 MiB buffer, gives
  // an empty string, so a comparison with the expected text fails instead of seeing a partial
  // body.
  out.resize(r == Z_STREAM_END ? z.total_out : 0);
  inflateEnd(&z);
  return out;
}

// Returns the index of the first line that starts with the prefix, or npos. The match is
// case-sensitive, which lets tests tell a caller's spelling of a header name from another one.
std::size_t position(const std::vector<std::string>& lines, std::string_view prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) return i;
  return std::string::npos;
}

class Http : public ::testing::Test {
 protected:
  platform::test::TempDevice device;
  // Two loopback addresses, so that a redirect can lead to a different host without leaving the
  // machine. The server is declared after the device and is therefore destroyed before it.
  fixture::Server server{fixture::ServerOptions{{{"127.0.0.1"}, {"127.0.0.2"}}}};
};

TEST_F(Http, ResponseArrivesAsSentAndRequestHeadersKeepTheCallersOrder) {
  server.add_route(
      "@path /page\n@gzip\n"
      "HTTP/1.1 200 OK\nContent-Type: text/html; charset=big5\ncontent-encoding: gzip\nX-Spaced:  two spaces\n\n"
      "<html>hello</html>");
  Options o;
  // The request asks for 1.0 while the route answers with 1.1, so the request line and the status
  // line checked below cannot be mistaken for each other.
  o.version = u"HTTP/1.0";
  o.headers = u"X-Default: d\r\nX-Device-Id: 355555123456789\r\nx-device-model: CP-1\r\nX-Extra: e\r\n";
  Reply r = fetch(server.url("/page"), o);

  ASSERT_EQ(r.send_error, 0u);
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.content_type, "text/html; charset=big5");
  // The CRLF on both sides pins the whole line, so a changed letter case or a trimmed double space
  // would fail the search.
  EXPECT_NE(r.raw_headers.find("\r\ncontent-encoding: gzip\r\n"), std::string::npos) << r.raw_headers;
  EXPECT_NE(r.raw_headers.find("\r\nX-Spaced:  two spaces\r\n"), std::string::npos);
  EXPECT_EQ(r.raw_headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_EQ(gunzip(r.body), "<html>hello</html>");  // the body as sent: still compressed
  EXPECT_EQ(r.read_error, 0u);

  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].line, "GET /page HTTP/1.0");
  const auto& h = log[0].headers;
  std::size_t a = position(h, "X-Default: d"), b = position(h, "X-Device-Id: 355555123456789"),
              c = position(h, "x-device-model: CP-1"), d = position(h, "X-Extra: e");
  // Checking the last one is enough: npos is the largest size_t, so if any of the first three is
  // missing, one of the comparisons below fails.
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  EXPECT_EQ(log[0].header("User-Agent"), "test-agent");
  EXPECT_EQ(log[0].header("Accept-Encoding"), "");
  EXPECT_EQ(log[0].header("Cookie"), "");
}

TEST_F(Http, PostSendsTheBodyAndOnlyTheHeadersTheCallerGave) {
  server.add_route("@path /form\n@method POST\nHTTP/1.1 200 OK\n\ndone");
  struct Case {
    std::u16string headers;
    std::string expected_type;
  } cases[] = {
      {u"Content-Type: application/x-www-form-urlencoded\r\n", "application/x-www-form-urlencoded"},
      {u"", ""},  // no type of the client's own
      {u"Content-Type: text/plain\r\nContent-Length: 3012\r\n", "text/plain"},  // the caller's length, once
  };
  for (const auto& c : cases) {
    server.clear_log();
    Options o;
    o.verb = u"POST";
    o.version = u"HTTP/1.1";
    o.headers = c.headers;
    // The prefix is 12 bytes and the filler 3000, which gives the 3012 that the third case
    // announces in its own Content-Length; change them together. The bytes 0x01 and 0xff show that
    // the body is passed on as bytes, not converted as text.
    o.body = std::string("op=1&v=\x01\xff&x=", 12) + std::string(3000, 'z');
    Reply r = fetch(server.url("/form"), o);
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, "done");
    auto log = server.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].line, "POST /form HTTP/1.1");
    EXPECT_EQ(log[0].body, o.body);
    EXPECT_EQ(log[0].header("Content-Type"), c.expected_type);
    EXPECT_EQ(log[0].header("Content-Length"), std::to_string(o.body.size()));
    // Looking up one value would not show a duplicate, so the lines are counted: a caller's length
    // and one added by the client must not both go out.
    EXPECT_EQ(std::count_if(log[0].headers.begin(), log[0].headers.end(),
                            [](const std::string& h) { return h.rfind("Content-Length", 0) == 0; }),
              1);
    // curl can add an Expect: 100-continue header of its own to larger posts; the server must not
    // see one.
    EXPECT_EQ(log[0].header("Expect"), "");
  }
}

TEST_F(Http, RedirectsAreFollowedUnlessTheRequestSaysNot) {
  server.add_route("@path /moved\nHTTP/1.1 302 Found\nLocation: /target\n\nmoved");
  server.add_route("@path /elsewhere\nHTTP/1.1 301 Moved\nLocation: http://127.0.0.2:${port:1}/target\n\n");
  server.add_route("@path /target\n@method GET\nHTTP/1.1 200 OK\nContent-Type: text/plain\n\narrived");
  struct Case {
    const char* path;
    std::u16string verb;
    DWORD flags;
    DWORD status;
    std::string body;
    std::string location;
    std::string last_line;
  } cases[] = {
      {"/moved", u"GET", 0, 200, "arrived", "", "GET /target HTTP/1.1"},
      {"/moved", u"GET", INTERNET_FLAG_NO_AUTO_REDIRECT, 302, "moved", "/target", "GET /moved HTTP/1.1"},
      {"/moved", u"POST", 0, 200, "arrived", "", "GET /target HTTP/1.1"},  // POST becomes GET after a 302
      {"/elsewhere", u"GET", 0, 200, "arrived", "", "GET /target HTTP/1.1"},
  };
  for (const auto& c : cases) {
    server.clear_log();
    Options o;
    o.verb = c.verb;
    o.flags = c.flags;
    if (c.verb == u"POST") o.body = "a=1";
    std::string url = server.url(c.path);
    // Raw handles instead of fetch, because the Location header has to be queried while the
    // request is still open.
    HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    HINTERNET q = HttpOpenRequestW(k, c.verb.c_str(), u16(c.path).c_str(), nullptr, nullptr, nullptr, c.flags, 0);
    ASSERT_TRUE(HttpSendRequestW(q, nullptr, 0, o.body.empty() ? nullptr : o.body.data(), static_cast<DWORD>(o.body.size())));
    EXPECT_EQ(query_number(q, HTTP_QUERY_STATUS_CODE), c.status) << c.path;
    // After a followed redirect the query sees the final answer, which has no Location, so the
    // helper returns an empty string. Only the unfollowed 302 still shows /target.
    EXPECT_EQ(query_text(q, HTTP_QUERY_LOCATION), c.location);
    char buf[64];
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(q, buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), c.body);
    // Closing the session also closes the connection and the request below it.
    InternetCloseHandle(s);
    auto log = server.requests();
    ASSERT_FALSE(log.empty());
    // A followed redirect leaves more than one request in the log; the last is the one that
    // produced the answer.
    EXPECT_EQ(log.back().line, c.last_line);
    if (std::string(c.path) == "/elsewhere") {
      EXPECT_EQ(log.back().local_address, "127.0.0.2");
    }
  }
}

TEST_F(Http, BodyEndingsAreReportedAsThePlatformDoes) {
  server.add_route("@path /fixed\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /unknown\n@length none\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /chunked\n@length chunked\n@chunk-size 999\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /short\n@cut 20000\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /reset\n@reset 20000\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  server.add_route("@path /reset-unknown\n@length none\n@reset 20000\n@body-size 50000\nHTTP/1.1 200 OK\n\n");
  // Larger than what the client buffers ahead of a slow reader.
  server.add_route("@path /big\n@length chunked\n@chunk-size 65536\n@body-size 3000000\nHTTP/1.1 200 OK\n\n");
  struct Case {
    const char* path;
    std::size_t bytes;
    DWORD error;
  } cases[] = {
      {"/fixed", 50000, 0},
      {"/unknown", 50000, 0},
      {"/chunked", 50000, 0},
      {"/short", 20000, 0},  // fewer bytes than announced, then a clean close: complete
      {"/reset", 20000, ERROR_INTERNET_CONNECTION_RESET},
      {"/reset-unknown", 20000, ERROR_INTERNET_CONNECTION_RESET},
      {"/big", 3000000, 0},
  };
  for (const auto& c : cases) {
    Options o;
    // Small reads make each body arrive over many calls: 50000 bytes need at least 50 of them, so
    // the ending is met after a long run of successful reads.
    o.read_size = 1000;
    Reply r = fetch(server.url(c.path), o);
    std::string body = fixture::generated_body(std::string(c.path) == "/big" ? 3000000 : 50000);
    ASSERT_EQ(r.send_error, 0u) << c.path;
    EXPECT_EQ(r.read_error, c.error) << c.path;
    if (c.error == 0) {
      // For /short this compares the first 20000 bytes of the 50000-byte pattern; for the other
      // clean endings it is the whole body.
      EXPECT_EQ(r.body, body.substr(0, c.bytes)) << c.path;
    } else {
      // A reset may discard data that was received but not yet read, so the count is left open and
      // only the content of what did arrive is checked. The byte figure in the reset rows is not
      // compared.
      EXPECT_EQ(r.body, body.substr(0, r.body.size())) << c.path;  // what came before the reset, intact
    }
  }
  // Reads smaller and larger than what curl hands over at once, and one for the whole body:
  // the bytes that go straight into a waiting read and those kept for the next one stay in order.
  for (DWORD read_size : {4096u, 100000u, 3000001u}) {
    Options o;
    o.read_size = read_size;
    Reply r = fetch(server.url("/big"), o);
    EXPECT_EQ(r.read_error, 0u) << read_size;
    // Compared as a plain bool, so a mismatch does not print two strings of 3 MB.
    EXPECT_TRUE(r.body == fixture::generated_body(3000000)) << read_size;
  }
}

TEST_F(Http, QueryInfoAnswersSizesNumbersDatesAndRepeatedHeaders) {
  server.add_route(
      "@path /h\nHTTP/1.1 200 OK\nSet-Cookie: a=1\nSet-Cookie: b=2\nLast-Modified: Tue, 15 Nov 1994 08:12:31 GMT\n"
      "Content-Length: 5\n\nhello");
  HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET q = HttpOpenRequestW(k, nullptr, u"/h", nullptr, nullptr, nullptr, 0, 0);
  DWORD size = 0;
  // The handle exists but has no response yet, so the query must fail because of the handle's
  // state, not because of the buffer.
  EXPECT_FALSE(HttpQueryInfoW(q, HTTP_QUERY_STATUS_CODE, nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);  // nothing sent yet
  ASSERT_TRUE(HttpSendRequestW(q, nullptr, 0, nullptr, 0));

  // Raw headers: the size first, then every line NUL-terminated and one more NUL.
  size = 0;
  EXPECT_FALSE(HttpQueryInfoW(q, HTTP_QUERY_RAW_HEADERS, nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Sizes are in bytes and the text is UTF-16, so half the size is the number of units.
  std::vector<char16_t> raw(size / 2);
  ASSERT_TRUE(HttpQueryInfoW(q, HTTP_QUERY_RAW_HEADERS, raw.data(), &size, nullptr));
  // The failed call reports the room needed including the final NUL; the successful one reports
  // what was written without it, hence two bytes less.
  EXPECT_EQ(size, raw.size() * 2 - 2);
  std::u16string text(raw.data(), raw.size());
  // The status line is 15 characters, and the sixteenth is the NUL that ends it.
  EXPECT_EQ(text.substr(0, 16), u"HTTP/1.1 200 OK" + std::u16string(1, u'\0'));
  EXPECT_EQ(text.substr(text.size() - 2), std::u16string(2, u'\0'));

  EXPECT_EQ(query_number(q, HTTP_QUERY_CONTENT_LENGTH), 5u);
  EXPECT_EQ(query_text(q, HTTP_QUERY_STATUS_TEXT), "OK");
  EXPECT_EQ(query_text(q, HTTP_QUERY_VERSION), "HTTP/1.1");
  DWORD error = 0;
  // Only the error matters here. The size probe inside the helper fails with something other than
  // a short buffer, and the helper passes that code on.
  query_text(q, HTTP_QUERY_CONTENT_TYPE, &error);
  EXPECT_EQ(error, ERROR_HTTP_HEADER_NOT_FOUND);

  DWORD index = 0;
  char16_t cookie[32];
  std::vector<std::u16string> cookies;
  for (;;) {
    // The call overwrites size with the length of the value, so it must be reset to the full
    // buffer each time round. The index is advanced by the call as well: it yields a=1, then b=2,
    // and the third call finds nothing and ends the loop.
    size = sizeof cookie;
    if (!HttpQueryInfoW(q, HTTP_QUERY_SET_COOKIE, cookie, &size, &index)) break;
    cookies.emplace_back(cookie, size / 2);
  }
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  EXPECT_EQ(cookies, (std::vector<std::u16string>{u"a=1", u"b=2"}));

  // The buffer works both ways: it carries the header name in and the value out. The odd spelling
  // shows that names match regardless of case, and without an index the first of the two cookies
  // is returned.
  char16_t custom[32] = u"set-COOKIE";
  size = sizeof custom;
  ASSERT_TRUE(HttpQueryInfoW(q, HTTP_QUERY_CUSTOM, custom, &size, nullptr));
  EXPECT_EQ(std::u16string(custom, size / 2), u"a=1");

  SYSTEMTIME st{};
  size = sizeof st;
  ASSERT_TRUE(HttpQueryInfoW(q, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr));
  EXPECT_EQ(st.wYear, 1994);
  EXPECT_EQ(st.wMonth, 11);
  EXPECT_EQ(st.wDay, 15);
  EXPECT_EQ(st.wHour, 8);
  EXPECT_EQ(st.wMinute, 12);
  EXPECT_EQ(st.wSecond, 31);
  InternetCloseHandle(s);
}

// The request count shows the exchange: one try without credentials, then one more if there are
// any to offer. A wrong password gets a second 401 and no third try.
TEST_F(Http, CredentialsGoOnlyToAServerThatAsksForThem) {
  server.add_route("@path /secret\n@auth ann:s3cret\nHTTP/1.1 200 OK\n\nwelcome");
  struct Case {
    std::u16string user, password;
    DWORD status;
    std::size_t requests;
  } cases[] = {
      {u"ann", u"s3cret", 200, 2},
      {u"ann", u"wrong", 401, 2},
      {u"", u"", 401, 1},
  };
  for (const auto& c : cases) {
    server.clear_log();
    Options o;
    o.user = c.user;
    o.password = c.password;
    Reply r = fetch(server.url("/secret"), o);
    EXPECT_EQ(r.status, c.status);
    auto log = server.requests();
    ASSERT_EQ(log.size(), c.requests);
    EXPECT_EQ(log[0].header("Authorization"), "");  // never before the challenge
    if (c.status == 200) {
      EXPECT_EQ(log[1].header("Authorization"), "Basic YW5uOnMzY3JldA==");
      EXPECT_EQ(r.body, "welcome");
    }
  }
}

TEST_F(Http, TheProxyComesFromTheCallerNeverFromTheEnvironment) {
  server.add_route("@path /via\nHTTP/1.1 200 OK\n\nproxied");
  std::string dead_proxy;
  {
    // The inner scope destroys this server before its address is used, so a client that obeyed the
    // environment variables could not connect and the direct fetch would fail.
    fixture::Server gone;  // a port that nothing answers on once this server is gone
    dead_proxy = "http://127.0.0.1:" + std::to_string(gone.port());
  }

  setenv("http_proxy", dead_proxy.c_str(), 1);
  setenv("HTTP_PROXY", dead_proxy.c_str(), 1);
  Reply direct = fetch(server.url("/via"));
  // Removed before the checks, so that a failure cannot leave the dead proxy set for later tests
  // in the same process.
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(direct.status, 200u);

  Options o;
  o.access = INTERNET_OPEN_TYPE_PROXY;
  // The fixture server itself plays the proxy. The name origin.test need not resolve, because the
  // client hands the proxy the whole address, and that is what the logged target must start with.
  o.proxy = u"127.0.0.1:" + u16(std::to_string(server.port()));
  server.clear_log();
  Reply proxied = fetch("http://origin.test/via", o);
  EXPECT_EQ(proxied.status, 200u);
  EXPECT_EQ(proxied.body, "proxied");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target.rfind("http://origin.test", 0), 0u) << log[0].target;
  EXPECT_EQ(log[0].path(), "/via");
}

TEST_F(Http, TimeOutsAndUnreachableServersFail) {
  server.add_route("@path /slow\n@delay 20000\nHTTP/1.1 200 OK\n\nlate");
  Options o;
  // The route waits 20000 ms, far beyond this limit of 1000, so the failure can only come from the
  // timeout.
  o.receive_timeout_ms = 1000;
  EXPECT_EQ(fetch(server.url("/slow"), o).send_error, ERROR_INTERNET_TIMEOUT);

  std::string closed;
  {
    fixture::Server gone;
    closed = gone.url("/x");
  }
  EXPECT_EQ(fetch(closed).send_error, ERROR_INTERNET_CANNOT_CONNECT);
}

// Each fault is tied to a site and a host. Connect and send faults surface from the send call,
// while a receive fault lets the send succeed and ends the body read with an error.
TEST_F(Http, InjectedNetworkFaultsFailTheCallForThatHost) {
  server.add_route("@path /f\nHTTP/1.1 200 OK\n\nfine");
  struct Case {
    const char* site;
    const char16_t* subject;
    DWORD send_error, read_error;
  } cases[] = {
      {"net.connect", u"127.0.0.1", ERROR_INTERNET_CANNOT_CONNECT, 0},
      {"net.send", u"127.0.0.1", ERROR_INTERNET_CONNECTION_ABORTED, 0},
      {"net.receive", u"127.0.0.1", 0, ERROR_INTERNET_CONNECTION_RESET},
      {"net.connect", u"other.test", 0, 0},
  };
  for (const auto& c : cases) {
    // Drops what the previous case left behind, so that one fault cannot carry over into the next
    // request.
    platform::clear_faults();
    DWORD code = c.send_error ? c.send_error : c.read_error ? c.read_error : ERROR_INTERNET_CANNOT_CONNECT;
    platform::inject_fault(c.site, code, 1, c.subject);
    Reply r = fetch(server.url("/f"));
    EXPECT_EQ(r.send_error, c.send_error) << c.site;
    EXPECT_EQ(r.read_error, c.read_error) << c.site;
  }
}

TEST_F(Http, BadArgumentsAreRefusedWithoutSendingAnything) {
  HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  // Each of these would alter the address or the request if pasted in: a path, a user part, a
  // space, nothing at all, and a line break that starts a new header.
  for (const char16_t* host : {u"a/b", u"user@host", u"two words", u"", u"host\r\nX: y"}) {
    EXPECT_EQ(InternetConnectW(s, host, 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0), nullptr);
    EXPECT_NE(GetLastError(), 0u);
  }
  EXPECT_EQ(InternetOpenW(u"agent\r\nX-Injected: 1", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(InternetOpenW(u"t", INTERNET_OPEN_TYPE_PROXY, u"bad/proxy:80", nullptr, 0), nullptr);

  HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  // A space in the verb would shift the parts of the request line.
  EXPECT_EQ(HttpOpenRequestW(k, u"GE T", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  HINTERNET q = HttpOpenRequestW(k, u"GET", u"/a b/\u00e9?q=x y", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_NE(q, nullptr);
  // A length of -1 tells the call that the text is NUL-terminated.
  EXPECT_FALSE(HttpAddRequestHeadersW(q, u"no colon here\r\n", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
  // This passes the session handle where a request is needed, which is reported as the wrong type
  // and not as an invalid handle.
  EXPECT_FALSE(HttpSendRequestW(s, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  ASSERT_TRUE(HttpSendRequestW(q, nullptr, 0, nullptr, 0));
  auto log = server.requests();
  // A single entry proves that none of the refused calls above reached the server.
  ASSERT_EQ(log.size(), 1u);
  // The space becomes %20 and U+00E9 becomes its two UTF-8 bytes, C3 A9. A raw space would have
  // ended the target early.
  EXPECT_EQ(log[0].line, "GET /a%20b/%C3%A9?q=x%20y HTTP/1.1");  // escaped, never split

  // Closing the root closes everything below it.
  EXPECT_TRUE(InternetCloseHandle(s));
  DWORD got = 0;
  char buf[8];
  EXPECT_FALSE(InternetReadFile(q, buf, sizeof buf, &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The connection went with its session, so closing it again must fail.
  EXPECT_FALSE(InternetCloseHandle(k));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Http, AddedHeadersCanBeReplacedAndRemoved) {
  server.add_route("@path /h\nHTTP/1.1 200 OK\n\n");
  HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  HINTERNET k = InternetConnectW(s, u"127.0.0.1", server.port(), nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET q = HttpOpenRequestW(k, u"GET", u"/h", nullptr, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(HttpAddRequestHeadersW(q, u"X-A: 1\r\nX-B: 2\r\nX-C: 3", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  // The replacement brings its own spelling of the name, so the later case-sensitive searches must
  // find x-b and no longer X-B.
  ASSERT_TRUE(HttpAddRequestHeadersW(q, u"x-b: two", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE));
  // An empty value means removal when replacing, but the same form with the plain add flag, as for
  // X-Empty below, sends a header without a value.
  ASSERT_TRUE(HttpAddRequestHeadersW(q, u"X-C:", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_REPLACE));
  EXPECT_FALSE(HttpAddRequestHeadersW(q, u"X-A: again", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD_IF_NEW));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
  ASSERT_TRUE(HttpAddRequestHeadersW(q, u"X-Empty:", static_cast<DWORD>(-1), HTTP_ADDREQ_FLAG_ADD));
  ASSERT_TRUE(HttpSendRequestW(q, nullptr, 0, nullptr, 0));
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  const auto& h = log[0].headers;
  EXPECT_NE(position(h, "X-A: 1"), std::string::npos);
  EXPECT_NE(position(h, "x-b: two"), std::string::npos);
  EXPECT_EQ(position(h, "X-B"), std::string::npos);
  EXPECT_EQ(position(h, "X-C"), std::string::npos);
  EXPECT_NE(position(h, "X-Empty:"), std::string::npos);
  InternetCloseHandle(s);
}

TEST_F(Http, OptionsAreInheritedAndQueried) {
  HINTERNET s = InternetOpenW(u"t", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  DWORD v = 1234, size = sizeof v;
  ASSERT_TRUE(InternetSetOptionW(s, INTERNET_OPTION_RECEIVE_TIMEOUT, &v, sizeof v));
  // Opened after the option was set, so the connection starts with the session's 1234, while the
  // connect timeout, never set, still shows the default.
  HINTERNET k = InternetConnectW(s, u"127.0.0.1", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  DWORD got = 0;
  ASSERT_TRUE(InternetQueryOptionW(k, INTERNET_OPTION_RECEIVE_TIMEOUT, &got, &size));
  EXPECT_EQ(got, 1234u);
  ASSERT_TRUE(InternetQueryOptionW(k, INTERNET_OPTION_CONNECT_TIMEOUT, &got, &size));
  EXPECT_EQ(got, INTERNET_DEFAULT_TIMEOUT_MS);
  // Two bytes are too few for a DWORD option; the length is refused before the value could be
  // taken.
  EXPECT_FALSE(InternetSetOptionW(s, INTERNET_OPTION_RECEIVE_TIMEOUT, &v, 2));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_OPTION_LENGTH);
  EXPECT_FALSE(InternetSetOptionW(s, 9999, &v, sizeof v));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  // These two options concern the whole process and are accepted without a handle.
  EXPECT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0));
  EXPECT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0));
  INTERNET_PROXY_INFO direct{INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr};
  EXPECT_TRUE(InternetSetOptionW(s, INTERNET_OPTION_PROXY, &direct, sizeof direct));
  // The same proxy setting that the session accepts is refused on a connection.
  EXPECT_FALSE(InternetSetOptionW(k, INTERNET_OPTION_PROXY, &direct, sizeof direct));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  InternetCloseHandle(s);
}

TEST_F(Http, ConnectedStateComesFromTheDeviceProfile) {
  struct Case {
    const char* address;
    BOOL connected;
  } cases[] = {{"10.0.0.2", TRUE}, {"127.0.0.1", FALSE}, {"0.0.0.0", FALSE}, {"", FALSE}};
  for (const auto& c : cases) {
    ASSERT_TRUE(device.device().update_setting("network", "address", c.address));
    // A value that no case expects, so the check below shows that the call writes the flags even
    // when it returns FALSE.
    DWORD flags = 99;
    EXPECT_EQ(InternetGetConnectedState(&flags, 0), c.connected) << c.address;
    EXPECT_EQ(flags, c.connected ? INTERNET_CONNECTION_LAN : 0u);
  }
}

}  // namespace
