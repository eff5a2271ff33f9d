// device fetch URL [-o FILE] [--head]
//   Fetches URL as a program on the device does: a connection from the connection manager,
//   then the platform's HTTP client with the device's proxy settings and time-outs. Prints the
//   status line and the headers as received, then the body (to FILE with -o, written whole or
//   not at all). --head sends HEAD. The status is 0 for a 2xx answer, 1 for another answer and
//   2 when nothing was received (with the platform's error code and what it means).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/api/connmgr.h"
#include "platform/api/errors.h"
#include "platform/api/http.h"
#include "platform/api/kernel.h"
#include "platform/base/text.h"
#include "tools/device/command.h"

namespace {

constexpr char kUsage[] = "fetch URL [-o FILE] [--head]";

std::string error_text(DWORD error) {
  static const std::map<DWORD, const char*> texts = {
      {ERROR_INTERNET_TIMEOUT, "the request timed out"},
      {ERROR_INTERNET_INTERNAL_ERROR, "an internal error"},
      {ERROR_INTERNET_INVALID_URL, "the address is not a valid URL"},
      {ERROR_INTERNET_UNRECOGNIZED_SCHEME, "the address's scheme is not HTTP or HTTPS"},
      {ERROR_INTERNET_NAME_NOT_RESOLVED, "the server's name cannot be resolved"},
      {ERROR_INTERNET_CANNOT_CONNECT, "the server cannot be reached"},
      {ERROR_INTERNET_CONNECTION_ABORTED, "the connection was aborted"},
      {ERROR_INTERNET_CONNECTION_RESET, "the connection was reset"},
      {ERROR_INTERNET_SEC_CERT_DATE_INVALID, "the server's certificate is out of date"},
      {ERROR_INTERNET_SEC_CERT_CN_INVALID, "the server's certificate is for another name"},
      {ERROR_INTERNET_INVALID_CA, "the server's certificate is not trusted"},
      {ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
      {ERROR_HTTP_INVALID_SERVER_RESPONSE, "the server's answer is not HTTP"},
      {ERROR_HTTP_REDIRECT_FAILED, "a redirection could not be followed"},
  };
  auto it = texts.find(error);
  // A code outside the table gets a general text; the number printed beside it still tells which
  // error it was.
  return it != texts.end() ? it->second : "the request failed";
}

// Reports the failure and gives the exit status, so callers can return it directly. It also serves
// for URLs refused before any connection is made.
int nothing_received(const std::string& url, DWORD error) {
  std::fprintf(stderr, "device fetch: %s: error %lu (%s)\n", url.c_str(), static_cast<unsigned long>(error),
               error_text(error).c_str());
  return 2;
}

// Closes an Internet handle when it goes.
struct Handle {
  // Handles are built in place and not copied, since a copy would close the same handle twice.
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) InternetCloseHandle(h);
  }
};

int fetch(platform::Device&, const device_tool::Args& args) {
  std::optional<std::string> url, out;
  bool head = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The value is consumed here, so FILE may begin with "-". A second "-o", or one with nothing
    // after it, falls through to the usage error.
    if (args[i] == "-o" && i + 1 < args.size() && !out) out = args[++i];
    else if (args[i] == "--head") head = true;
    else if (!url && !args[i].empty() && args[i][0] != '-') url = args[i];
    else return device_tool::usage_error(kUsage);
  }
  if (!url) return device_tool::usage_error(kUsage);
  const std::u16string wide = platform::utf8_to_utf16(*url);

  // The lengths passed below count UTF-16 units and bound what InternetCrackUrlW may write; a part
  // that does not fit makes it fail.
  char16_t host[256] = {}, path[2048] = {};
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
  if (!InternetCrackUrlW(wide.c_str(), 0, 0, &parts)) return nothing_received(*url, GetLastError());
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return nothing_received(*url, ERROR_INTERNET_UNRECOGNIZED_SCHEME);

  // The data connection first, as the device's programs ask for it.
  CONNMGR_CONNECTIONINFO info{};
  info.cbSize = sizeof info;
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  DWORD index = 0;
  // A URL that maps to no network of its own goes by way of the Internet one.
  if (FAILED(ConnMgrMapURL(wide.c_str(), &info.guidDestNet, &index))) info.guidDestNet = IID_DestNetInternet;
  HANDLE connection = nullptr;
  DWORD status = 0;
  const HRESULT up = ConnMgrEstablishConnectionSync(&info, &connection, 30'000, &status);
  // The call can succeed without a connection, so the status is tested as well. The handle is
  // released by hand because the guard below does not exist yet.
  if (FAILED(up) || status != CONNMGR_STATUS_CONNECTED) {
    if (connection) ConnMgrReleaseConnection(connection, 0);
    std::fprintf(stderr, "device fetch: %s: no data connection (status 0x%02lX)\n", url->c_str(),
                 static_cast<unsigned long>(status));
    return 2;
  }
  // Declared before the Internet handles and so destroyed after them: request, server and session
  // close while the connection is still held.
  struct Release {
    HANDLE c;
    ~Release() { ConnMgrReleaseConnection(c, 0); }
  } release{connection};

  Handle session{InternetOpenW(u"device", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)};
  if (!session.h) return nothing_received(*url, GetLastError());
  Handle server{InternetConnectW(session.h, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0)};
  if (!server.h) return nothing_received(*url, GetLastError());
  // The answer has to come from the server, not from the cache, and is not stored there. HTTPS
  // needs the secure flag; the port number alone does not turn encryption on.
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                      (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
  Handle request{HttpOpenRequestW(server.h, head ? u"HEAD" : u"GET", path[0] ? path : u"/", nullptr, nullptr, nullptr,
                                  flags, 0)};
  if (!request.h) return nothing_received(*url, GetLastError());
  if (!HttpSendRequestW(request.h, nullptr, 0, nullptr, 0)) return nothing_received(*url, GetLastError());

  DWORD code = 0, size = sizeof code;
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &size, nullptr))
    return nothing_received(*url, GetLastError());
  std::u16string headers(16 * 1024, u'\0');
  // HttpQueryInfoW counts in bytes: 16,384 units are 32,768 bytes.
  DWORD length = static_cast<DWORD>(headers.size() * sizeof(char16_t));
  if (!HttpQueryInfoW(request.h, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr) &&
      GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // The failed call left the needed byte count in length. For 40,000 bytes the buffer becomes
    // 20,001 units, one of them spare.
    headers.assign(length / sizeof(char16_t) + 1, u'\0');
    if (!HttpQueryInfoW(request.h, HTTP_QUERY_RAW_HEADERS_CRLF, headers.data(), &length, nullptr))
      return nothing_received(*url, GetLastError());
  }
  // Bytes back to units, never beyond the buffer. Terminators counted in the length are then
  // stripped so that they are not printed.
  headers.resize(std::min<std::size_t>(headers.size(), length / sizeof(char16_t)));
  while (!headers.empty() && headers.back() == u'\0') headers.pop_back();
  const std::string head_text = platform::utf16_to_utf8(headers);
  std::fwrite(head_text.data(), 1, head_text.size(), stdout);

  // The body: a file is written beside its name and renamed once whole.
  std::filesystem::path temporary;
  std::ofstream file;
  if (out) {
    // In the same directory as the target, so the rename stays within one file system. A leftover
    // from an earlier run is overwritten.
    temporary = *out + ".part";
    file.open(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return device_tool::fail("cannot write " + *out, ERROR_CANNOT_MAKE);
  }
  // A body that ends before the length its head gave is broken off, not whole.
  DWORD expected = 0;
  // The size is both input and output, so it is set again after the earlier query.
  size = sizeof expected;
  // A HEAD answer may state the length of a body it does not carry, and comparing would call it
  // broken off. An answer without a length is not checked either.
  const bool has_length =
      !head && HttpQueryInfoW(request.h, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &expected, &size, nullptr);
  std::uint64_t received = 0;
  char buffer[16 * 1024];
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(request.h, buffer, sizeof buffer, &read)) {
      // Saved first, because closing and removing the file may change the last error.
      const DWORD error = GetLastError();
      if (out) file.close(), std::filesystem::remove(temporary);
      return nothing_received(*url, error);
    }
    // A successful read of zero bytes marks the end of the body.
    if (read == 0) break;
    received += read;
    if (out) file.write(buffer, read);
    else std::fwrite(buffer, 1, read, stdout);
  }
  // With 1,000 bytes announced and 600 received the status is 2, even for a 2xx answer. Without -o
  // those 600 are already on stdout, and the flush puts them ahead of the message.
  if (has_length && received < expected) {
    if (out) file.close(), std::filesystem::remove(temporary);
    std::fflush(stdout);
    std::fprintf(stderr, "device fetch: %s: the body ended after %llu of %lu bytes\n", url->c_str(),
                 static_cast<unsigned long long>(received), static_cast<unsigned long>(expected));
    return 2;
  }
  if (out) {
    file.close();
    std::error_code ec;
    // The stream is tested after close because buffered data may fail to be written only then. In
    // that case the rename is skipped and an existing target stays as it was; otherwise the comma
    // expression yields the rename's error.
    if (!file || (std::filesystem::rename(temporary, *out, ec), ec)) {
      std::filesystem::remove(temporary, ec);
      return device_tool::fail("cannot write " + *out, ERROR_WRITE_FAULT);
    }
  }
  std::fflush(stdout);
  // The body of a 404 is printed or saved like any other; only the status differs.
  return code >= 200 && code < 300 ? 0 : 1;
}

device_tool::DeviceCommand fetch_command("fetch", kUsage, fetch);

}  // namespace
