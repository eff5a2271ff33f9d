// A small client for the tests: one request through the platform's HTTP calls, the way the
// programs make them (open, crack the address, connect, open the request, send, query, read).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/http.h"
#include "platform/base/text.h"

namespace nettest {

inline std::u16string u16(const std::string& s) { return platform::utf8_to_utf16(s); }

// A header (or other text) of the response, as the platform gives it, in 8-bit form.
inline std::string query_text(HINTERNET request, DWORD level, DWORD* error = nullptr) {
  DWORD size = 0;
  if (HttpQueryInfoW(request, level, nullptr, &size, nullptr) || GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    if (error) *error = GetLastError();
    return {};
  }
  std::u16string buffer(size / 2, u'\0');
  if (!HttpQueryInfoW(request, level, buffer.data(), &size, nullptr)) {
    if (error) *error = GetLastError();
    return {};
  }
  buffer.resize(size / 2);
  std::string out;
  for (char16_t c : buffer) out += static_cast<char>(c);
  if (error) *error = 0;
  return out;
}

inline DWORD query_number(HINTERNET request, DWORD level, DWORD* error = nullptr) {
  DWORD value = 0, size = sizeof value;
  BOOL ok = HttpQueryInfoW(request, level | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr);
  if (error) *error = ok ? 0 : GetLastError();
  return ok ? value : 0;
}

struct Reply {
  DWORD send_error = 0;  // 0 when the request was sent and answered
  DWORD status = 0;
  std::string content_type;
  std::string raw_headers;  // HTTP_QUERY_RAW_HEADERS_CRLF
  std::string body;
  DWORD read_error = 0;  // the error that ended the body, 0 when it ended cleanly
};

struct Options {
  std::u16string verb = u"GET";
  std::u16string version;
  std::u16string headers;  // handed to HttpSendRequest
  std::string body;
  DWORD flags = INTERNET_FLAG_RELOAD;
  std::u16string user, password;
  DWORD access = INTERNET_OPEN_TYPE_PRECONFIG;
  std::u16string proxy;
  std::u16string agent = u"test-agent";
  DWORD receive_timeout_ms = 0;
  DWORD read_size = 4096;
};

// One request; every handle is closed before it returns.
inline Reply fetch(const std::string& url, const Options& o = {}) {
  Reply r;
  std::u16string wide = u16(url);
  char16_t host[256], path[2048];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  EXPECT_TRUE(InternetCrackUrlW(wide.c_str(), 0, 0, &parts)) << url;
  DWORD flags = o.flags | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);

  HINTERNET session = InternetOpenW(o.agent.c_str(), o.access, o.proxy.empty() ? nullptr : o.proxy.c_str(), nullptr, 0);
  EXPECT_NE(session, nullptr);
  if (o.receive_timeout_ms) {
    DWORD t = o.receive_timeout_ms;
    EXPECT_TRUE(InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &t, sizeof t));
  }
  HINTERNET connection = InternetConnectW(session, host, parts.nPort, o.user.empty() ? nullptr : o.user.c_str(),
                                          o.password.empty() ? nullptr : o.password.c_str(), INTERNET_SERVICE_HTTP, 0, 0);
  EXPECT_NE(connection, nullptr);
  HINTERNET request = HttpOpenRequestW(connection, o.verb.c_str(), path, o.version.empty() ? nullptr : o.version.c_str(),
                                       nullptr, nullptr, flags, 0);
  EXPECT_NE(request, nullptr);
  std::string body = o.body;
  if (!HttpSendRequestW(request, o.headers.empty() ? nullptr : o.headers.c_str(), static_cast<DWORD>(o.headers.size()),
                        body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
    r.send_error = GetLastError();
  } else {
    r.status = query_number(request, HTTP_QUERY_STATUS_CODE);
    r.content_type = query_text(request, HTTP_QUERY_CONTENT_TYPE);
    r.raw_headers = query_text(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    std::string chunk(o.read_size, '\0');
    for (;;) {
      DWORD got = 0;
      if (!InternetReadFile(request, chunk.data(), o.read_size, &got)) {
        r.read_error = GetLastError();
        break;
      }
      if (got == 0) break;
      r.body.append(chunk.data(), got);
    }
  }
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return r;
}

}  // namespace nettest
