// The HTTP client's calls, as programs make them.
#include <curl/curl.h>

#include <cstring>
#include <memory>

#include "platform/api/http.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/net/inet_objects.h"
#include "platform/net/net_text.h"
#include "platform/net/network_profile.h"
#include "platform/net/url.h"

using namespace platform;
using namespace platform::net;

namespace {

// Sets the last error and hands back the failure value, so that a call can fail in one return
// statement. The overload below serves the many calls that answer FALSE.
template <class R>
R fail(DWORD error, R value) {
  SetLastError(error);
  return value;
}

BOOL fail(DWORD error) { return fail<BOOL>(error, FALSE); }

// Looks up a handle as one kind of object. An unknown handle and a handle of another kind give
// different errors; on success `error` is left as it was. The shared pointer keeps the object
// alive for the rest of the call, even if another thread closes the handle.
template <class T>
std::shared_ptr<T> find(HINTERNET handle, DWORD& error) {
  auto o = find_inet(handle);
  if (!o) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  auto t = std::dynamic_pointer_cast<T>(o);
  if (!t) error = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;
  return t;
}

// "host:port", "http://host:port" or per-scheme entries "http=host:port https=...": the proxy
// for HTTP, as "http://host:port".
Result<std::string> parse_proxy(const std::string& text) {
  std::string chosen;
  std::size_t i = 0;
  while (i < text.size()) {
    auto end = text.find_first_of(" ;", i);
    std::string entry = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end + 1;
    if (entry.empty()) continue;
    auto eq = entry.find('=');
    if (eq == std::string::npos) {
      // The first entry without a scheme is a fallback, and the search goes on: in "a:1
      // http=b:8080" the later http entry wins. Entries for other schemes are passed over.
      if (chosen.empty()) chosen = entry;
    } else if (equal_nocase_utf8(entry.substr(0, eq), "http")) {
      chosen = entry.substr(eq + 1);
      break;
    }
  }
  // The prefix goes before the port is looked for, as its own colon would be found when no port is
  // given.
  if (chosen.rfind("http://", 0) == 0) chosen.erase(0, 7);
  auto colon = chosen.rfind(':');
  std::string host = chosen.substr(0, colon);
  std::string port = colon == std::string::npos ? "80" : chosen.substr(colon + 1);
  auto port_number = parse_dword(port);
  // The split was at the last colon, so a colon left in the host means an address with several,
  // which is refused. Port 0 and ports above 65535 are refused too.
  if (!valid_host(host) || host.find(':') != std::string::npos || !port_number || *port_number == 0 ||
      *port_number > 65535)
    return Error{ERROR_INVALID_PARAMETER};
  return "http://" + host + ":" + port;
}

// Header text of the caller: lines "Name: value" separated by CR LF (or LF); blank lines are
// skipped. A line that is not a header, or that holds a control character, is refused.
Result<std::vector<std::string>> parse_header_text(LPCWSTR text, DWORD length) {
  std::vector<std::string> lines;
  if (!text || length == 0) return lines;
  std::string s = caller_text(text, length);
  std::size_t i = 0;
  while (i < s.size()) {
    auto nl = s.find('\n', i);
    // The last line needs no line feed; its end is the end of the text.
    if (nl == std::string::npos) nl = s.size();
    std::string_view line(s.data() + i, nl - i);
    i = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim_blanks(line).empty()) continue;
    auto colon = line.find(':');
    // The name must be a token right up to the colon, so "Name : x" is refused. One bad line fails
    // the whole text, and no header from it is used.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon)) || !single_line(line))
      return Error{ERROR_HTTP_INVALID_HEADER};
    lines.emplace_back(line);
  }
  return lines;
}

bool valid_option_timeout(DWORD option) {
  return option == INTERNET_OPTION_CONNECT_TIMEOUT || option == INTERNET_OPTION_CONNECT_RETRIES ||
         option == INTERNET_OPTION_SEND_TIMEOUT || option == INTERNET_OPTION_RECEIVE_TIMEOUT ||
         option == INTERNET_OPTION_DATA_SEND_TIMEOUT || option == INTERNET_OPTION_DATA_RECEIVE_TIMEOUT;
}

// Header names of the query levels (empty where a level has none of its own).
std::string_view query_header_name(DWORD level) {
  // Indexed by the level number, so the order matters and the empty entries hold places: levels 18
  // to 22 and 45 are answered by HttpQueryInfoW itself. Removing one would shift each name after
  // it.
  static constexpr std::string_view names[] = {
      "MIME-Version", "Content-Type", "Content-Transfer-Encoding", "Content-ID", "Content-Description",
      "Content-Length", "Content-Language", "Allow", "Public", "Date", "Expires", "Last-Modified", "Message-ID",
      "URI", "Derived-From", "Cost", "Link", "Pragma", "", "", "", "", "", "Connection", "Accept",
      "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization", "Content-Encoding", "Forwarded",
      "From", "If-Modified-Since", "Location", "Orig-URI", "Referer", "Retry-After", "Server", "Title",
      "User-Agent", "WWW-Authenticate", "Proxy-Authenticate", "Accept-Ranges", "Set-Cookie", "Cookie", "",
      "Refresh", "Content-Disposition", "Age", "Cache-Control", "Content-Base", "Content-Location",
      "Content-MD5", "Content-Range", "ETag", "Host", "If-Match", "If-None-Match", "If-Range",
      "If-Unmodified-Since", "Max-Forwards", "Proxy-Authorization", "Range", "Transfer-Encoding", "Upgrade",
      "Vary", "Via", "Warning"};
  return level < std::size(names) ? names[level] : std::string_view();
}

// Writes a UTF-16 text (with a terminator) into the caller's byte buffer.
BOOL answer_text(const std::u16string& text, LPVOID buffer, LPDWORD length) {
  // Lengths here are in bytes. "200" needs 8 with its terminator: a short buffer is told 8, while
  // a successful copy reports 6, without the terminator.
  DWORD need = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  if (!buffer || *length < need) {
    *length = need;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.c_str(), need);
  *length = need - sizeof(char16_t);
  return TRUE;
}

}  // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD access_type, LPCWSTR proxy, LPCWSTR, DWORD flags) {
  std::string agent_text = caller_text(agent);
  // The agent text has to stay on one line, since a line break would split a header.
  if (!single_line(agent_text)) return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  std::string proxy_url;
  switch (access_type) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_DIRECT:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
      break;
    case INTERNET_OPEN_TYPE_PROXY: {
      auto p = parse_proxy(caller_text(proxy));
      // A proxy that cannot be parsed fails the open, instead of leaving a session that quietly
      // connects directly.
      if (!p) return fail<HINTERNET>(p.error(), nullptr);
      proxy_url = *p;
      break;
    }
    default:
      return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  }
  auto s = std::make_shared<Session>(agent_text, (flags & INTERNET_FLAG_ASYNC) != 0, proxy_url);
  s->attach();
  return s->handle();
}

HINTERNET InternetConnectW(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user_name,
                           LPCWSTR password, DWORD service, DWORD, DWORD_PTR context) {
  DWORD error = 0;
  auto s = find<Session>(session, error);
  if (!s) return fail<HINTERNET>(error, nullptr);
  if (service != INTERNET_SERVICE_HTTP) return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  std::string host = caller_text(server);
  // Brackets around an address are dropped before the check, so "[::1]" is kept as "::1". The bare
  // "[]" is too short and goes to valid_host as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!valid_host(host)) return fail<HINTERNET>(ERROR_INTERNET_INVALID_URL, nullptr);
  auto c = std::make_shared<Connection>(s, host, port, caller_text(user_name), caller_text(password), context);
  // Attaching can fail although the session was found a moment ago; the caller then sees an
  // invalid handle.
  if (!c->attach()) return fail<HINTERNET>(ERROR_INVALID_HANDLE, nullptr);
  INTERNET_ASYNC_RESULT created{reinterpret_cast<DWORD_PTR>(c->handle()), 0};
  // The callback can learn the new handle here, before this function has returned it.
  c->notify(INTERNET_STATUS_HANDLE_CREATED, &created, sizeof created);
  return c->handle();
}

HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR object_name, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* accept_types, DWORD flags, DWORD_PTR context) {
  DWORD error = 0;
  auto c = find<Connection>(connection, error);
  if (!c) return fail<HINTERNET>(error, nullptr);
  // A null or empty verb means GET. Another verb must be a token, because it becomes part of the
  // request line.
  std::string verb_text = verb && *verb ? caller_text(verb) : "GET";
  if (!is_token(verb_text)) return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  std::string version_text = caller_text(version);
  // Just the exact text "HTTP/1.0" selects the old version; null and other texts do not.
  bool http10 = version_text == "HTTP/1.0";

  std::vector<std::string> headers;
  std::string referrer_text = caller_text(referrer);
  if (!single_line(referrer_text)) return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
  if (!referrer_text.empty()) headers.push_back("Referer: " + referrer_text);
  if (accept_types && *accept_types) {
    std::string accept;
    for (LPCWSTR* a = accept_types; *a; ++a) {
      std::string type = caller_text(*a);
      if (!single_line(type)) return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
      accept += (accept.empty() ? "" : ", ") + type;
    }
    headers.push_back("Accept: " + accept);
  }
  auto r = std::make_shared<Request>(c, verb_text, request_target(caller_text(object_name)), http10, flags,
                                     std::move(headers), context);
  if (!r->attach()) return fail<HINTERNET>(ERROR_INVALID_HANDLE, nullptr);
  INTERNET_ASYNC_RESULT created{reinterpret_cast<DWORD_PTR>(r->handle()), 0};
  r->notify(INTERNET_STATUS_HANDLE_CREATED, &created, sizeof created);
  return r->handle();
}

BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headers_length, DWORD modifiers) {
  DWORD error = 0;
  auto r = find<Request>(request, error);
  if (!r) return fail(error);
  if (!headers) return fail(ERROR_INVALID_PARAMETER);
  // The whole text is parsed before add_headers runs, so a malformed line leaves the request's
  // headers untouched.
  auto lines = parse_header_text(headers, headers_length);
  if (!lines) return fail(lines.error());
  if (DWORD e = r->add_headers(*lines, modifiers)) return fail(e);
  return TRUE;
}

BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length) {
  DWORD error = 0;
  auto r = find<Request>(request, error);
  if (!r) return fail(error);
  // Refused while the request is busy with another operation, before any argument is looked at.
  if (r->busy_elsewhere()) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  auto lines = parse_header_text(headers, headers_length);
  if (!lines) return fail(lines.error());
  if (!optional && optional_length) return fail(ERROR_INVALID_PARAMETER);
  // The body is copied, so in asynchronous mode the caller may free or reuse its buffer as soon as
  // this call returns.
  std::string body(static_cast<const char*>(optional), optional ? optional_length : 0);
  if (r->async_mode()) {
    // The closure holds the request, which keeps it alive until the work is done. It moves the
    // body out when it runs, so it can be run just once.
    DWORD e = r->start_async([r, lines = *lines, body = std::move(body)]() mutable { return r->send(lines, std::move(body)); });
    // An operation that was started also answers FALSE; ERROR_IO_PENDING is what tells it from a
    // failure.
    return fail(e ? e : ERROR_IO_PENDING);
  }
  if (DWORD e = r->send(*lines, std::move(body))) return fail(e);
  return TRUE;
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, LPVOID buffer, LPDWORD buffer_length, LPDWORD index) {
  DWORD error = 0;
  auto r = find<Request>(request, error);
  if (!r) return fail(error);
  if (!buffer_length) return fail(ERROR_INVALID_PARAMETER);
  DWORD level = info_level & HTTP_QUERY_HEADER_MASK;
  DWORD modifiers = info_level & HTTP_QUERY_MODIFIER_FLAGS_MASK;
  if (modifiers & HTTP_QUERY_FLAG_REQUEST_HEADERS) return fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
  auto head = r->response_head();
  // There is nothing to query until a response head has arrived.
  if (!head || head->empty()) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  const std::string& status_line = head->front();

  std::string value;
  bool header_lookup = false;
  switch (level) {
    case HTTP_QUERY_VERSION:
      value = status_line.substr(0, status_line.find(' '));
      break;
    case HTTP_QUERY_STATUS_CODE: {
      auto rest = status_line.substr(std::min(status_line.size(), status_line.find(' ') + 1));
      value = rest.substr(0, rest.find(' '));
      break;
    }
    case HTTP_QUERY_STATUS_TEXT: {
      auto first = status_line.find(' ');
      auto second = first == std::string::npos ? std::string::npos : status_line.find(' ', first + 1);
      // Everything after the second space, so "HTTP/1.1 404 Not Found" gives "Not Found". A line
      // without a reason phrase gives an empty text, not an error.
      value = second == std::string::npos ? "" : status_line.substr(second + 1);
      break;
    }
    case HTTP_QUERY_REQUEST_METHOD:
      value = r->verb();
      break;
    case HTTP_QUERY_RAW_HEADERS:
    case HTTP_QUERY_RAW_HEADERS_CRLF: {
      if (modifiers) return fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      // With the NUL separator, each line ends in NUL and answer_text adds its terminator, so the
      // list ends in two NULs. The CR LF form ends in a blank line instead.
      std::string sep = level == HTTP_QUERY_RAW_HEADERS ? std::string(1, '\0') : std::string("\r\n");
      for (const auto& line : *head) value += line + sep;
      if (level == HTTP_QUERY_RAW_HEADERS_CRLF) value += "\r\n";
      return answer_text(bytes_to_u16(value), buffer, buffer_length);
    }
    default: {
      std::string name;
      if (level == HTTP_QUERY_CUSTOM) {
        if (!buffer) return fail(ERROR_INVALID_PARAMETER);
        // For a custom query the buffer is input first: it holds the header's name, and the value
        // later overwrites it. The name must therefore be copied out before anything is written.
        name = caller_text(static_cast<LPCWSTR>(buffer), *buffer_length / sizeof(char16_t));
      } else {
        name = std::string(query_header_name(level));
      }
      if (name.empty()) return fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
      DWORD wanted = index ? *index : 0;
      DWORD seen = 0;
      bool found = false;
      // Starts at 1 because entry 0 is the status line.
      for (std::size_t i = 1; i < head->size() && !found; ++i) {
        const std::string& line = (*head)[i];
        auto colon = line.find(':');
        if (colon == std::string::npos || !equal_nocase_utf8(trim_blanks(std::string_view(line).substr(0, colon)), name))
          continue;
        // Counts the headers of that name: with *index at 1, the first Set-Cookie is passed over
        // and the second one taken.
        if (seen++ == wanted) {
          value = std::string(trim_blanks(std::string_view(line).substr(colon + 1)));
          found = true;
        }
      }
      if (!found) return fail(ERROR_HTTP_HEADER_NOT_FOUND);
      header_lookup = true;
    }
  }

  BOOL ok;
  if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
    // The value is converted before the buffer is checked, so text that is not a number is
    // reported even to a caller who is just asking for the size.
    auto n = parse_dword(value);
    if (!n) return fail(ERROR_HTTP_INVALID_HEADER);
    if (!buffer || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // Copied as bytes, because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(buffer, &*n, sizeof(DWORD));
    *buffer_length = sizeof(DWORD);
    ok = TRUE;
  } else if (modifiers & HTTP_QUERY_FLAG_SYSTEMTIME) {
    time_t t = curl_getdate(value.c_str(), nullptr);
    // curl_getdate returns -1 for a date it cannot read.
    if (t == -1) return fail(ERROR_HTTP_INVALID_HEADER);
    if (!buffer || *buffer_length < sizeof(SYSTEMTIME)) {
      *buffer_length = sizeof(SYSTEMTIME);
      return fail(ERROR_INSUFFICIENT_BUFFER);
    }
    // Widened before the multiplication, so that the milliseconds do not overflow where time_t has
    // 32 bits.
    SYSTEMTIME st = unix_ms_to_systemtime_utc(static_cast<std::int64_t>(t) * 1000);
    std::memcpy(buffer, &st, sizeof st);
    *buffer_length = sizeof(SYSTEMTIME);
    ok = TRUE;
  } else {
    ok = answer_text(bytes_to_u16(value), buffer, buffer_length);
  }
  // Moves on after a header was delivered, so that a loop can walk through repeated headers. A
  // buffer that was too small leaves the index alone, and the retry gets the same header.
  if (ok && header_lookup && index) ++*index;
  return ok;
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytes_to_read, LPDWORD bytes_read) {
  DWORD error = 0;
  auto r = find<Request>(file, error);
  if (!r) return fail(error);
  if (r->busy_elsewhere()) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // A null buffer is accepted for a read of 0 bytes.
  if (!bytes_read || (!buffer && bytes_to_read)) return fail(ERROR_INVALID_PARAMETER);
  *bytes_read = 0;
  auto* out = static_cast<char*>(buffer);
  if (r->async_mode() && !r->ready()) {
    // The closure writes through the caller's pointers after this function has returned, so the
    // buffer and the count must stay valid until the operation completes. When ready() is true,
    // the read runs directly below, even in asynchronous mode.
    DWORD e = r->start_async([r, out, bytes_to_read, bytes_read] {
      std::size_t got = 0;
      DWORD e = r->read(out, bytes_to_read, ReadMode::Fill, got);
      *bytes_read = static_cast<DWORD>(got);
      return e;
    });
    return fail(e ? e : ERROR_IO_PENDING);
  }
  std::size_t got = 0;
  DWORD e = r->read(out, bytes_to_read, ReadMode::Fill, got);
  *bytes_read = static_cast<DWORD>(got);
  if (e) return fail(e);
  return TRUE;
}

BOOL InternetReadFileExA(HINTERNET file, LPINTERNET_BUFFERSA buffers, DWORD flags, DWORD_PTR) {
  DWORD error = 0;
  auto r = find<Request>(file, error);
  if (!r) return fail(error);
  if (r->busy_elsewhere()) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (!buffers || buffers->dwStructSize != sizeof(INTERNET_BUFFERSA) || (!buffers->lpvBuffer && buffers->dwBufferLength))
    return fail(ERROR_INVALID_PARAMETER);
  auto* out = static_cast<char*>(buffers->lpvBuffer);
  // dwBufferLength is the capacity on the way in and the byte count on the way out, so it is saved
  // here before it is overwritten.
  DWORD size = buffers->dwBufferLength;
  ReadMode mode = (flags & IRF_NO_WAIT) ? ReadMode::NoWait : ReadMode::Some;
  // IRF_SYNC and IRF_NO_WAIT both keep the read in this call. Otherwise an asynchronous request
  // that is not ready starts the read and answers ERROR_IO_PENDING, and the caller must keep the
  // structure and its buffer until completion.
  if (r->async_mode() && !(flags & IRF_SYNC) && mode != ReadMode::NoWait && !r->ready()) {
    buffers->dwBufferLength = 0;
    DWORD e = r->start_async([r, out, size, buffers] {
      std::size_t got = 0;
      DWORD e = r->read(out, size, ReadMode::Some, got);
      buffers->dwBufferLength = static_cast<DWORD>(got);
      return e;
    });
    return fail(e ? e : ERROR_IO_PENDING);
  }
  std::size_t got = 0;
  DWORD e = r->read(out, size, mode, got);
  buffers->dwBufferLength = static_cast<DWORD>(got);
  if (e) return fail(e);
  return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET file, LPDWORD bytes_available, DWORD, DWORD_PTR) {
  DWORD error = 0;
  auto r = find<Request>(file, error);
  if (!r) return fail(error);
  if (r->busy_elsewhere()) return fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (!bytes_available) return fail(ERROR_INVALID_PARAMETER);
  *bytes_available = 0;
  if (r->async_mode() && !r->ready()) {
    // `bytes_available` is written when the work finishes, so the caller's variable must live that
    // long.
    DWORD e = r->start_async([r, bytes_available] {
      std::size_t n = 0;
      DWORD e = r->available(true, n);
      *bytes_available = static_cast<DWORD>(std::min<std::size_t>(n, 0xFFFFFFFFu));
      return e;
    });
    return fail(e ? e : ERROR_IO_PENDING);
  }
  std::size_t n = 0;
  DWORD e = r->available(true, n);
  *bytes_available = static_cast<DWORD>(std::min<std::size_t>(n, 0xFFFFFFFFu));
  if (e) return fail(e);
  return TRUE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD buffer_length) {
  // No cookies or cached settings are kept, so there is nothing to end or reload.
  if (option == INTERNET_OPTION_SETTINGS_CHANGED || option == INTERNET_OPTION_END_BROWSER_SESSION) {
    // These two options may come without a handle, but one that is given must exist.
    if (handle && !find_inet(handle)) return fail(ERROR_INVALID_HANDLE);
    return TRUE;
  }
  auto o = find_inet(handle);
  if (!o) return fail(ERROR_INVALID_HANDLE);
  if (valid_option_timeout(option)) {
    if (!buffer || buffer_length < sizeof(DWORD)) return fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
    DWORD value;
    // Copied out because the caller's buffer may not be aligned for a DWORD. The value is kept on
    // the object of this handle, whichever kind it is.
    std::memcpy(&value, buffer, sizeof value);
    o->set_timeout(option, value);
    return TRUE;
  }
  if (option == INTERNET_OPTION_PROXY) {
    // The proxy belongs to the session; connection and request handles are refused.
    auto s = std::dynamic_pointer_cast<Session>(o);
    if (!s) return fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    if (!buffer || buffer_length < sizeof(INTERNET_PROXY_INFO)) return fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
    const auto* info = static_cast<const INTERNET_PROXY_INFO*>(buffer);
    if (info->dwAccessType == INTERNET_OPEN_TYPE_PROXY) {
      // Parsed before it is set, so a bad proxy text leaves the session's present one in force.
      auto p = parse_proxy(caller_text(info->lpszProxy));
      if (!p) return fail(p.error());
      s->set_proxy(*p);
    } else if (info->dwAccessType == INTERNET_OPEN_TYPE_DIRECT || info->dwAccessType == INTERNET_OPEN_TYPE_PRECONFIG) {
      s->set_proxy("");
    } else {
      return fail(ERROR_INVALID_PARAMETER);
    }
    return TRUE;
  }
  return fail(ERROR_INTERNET_INVALID_OPTION);
}

BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD buffer_length) {
  auto o = find_inet(handle);
  if (!o) return fail(ERROR_INVALID_HANDLE);
  if (!buffer_length) return fail(ERROR_INVALID_PARAMETER);
  if (!valid_option_timeout(option)) return fail(ERROR_INTERNET_INVALID_OPTION);
  if (!buffer || *buffer_length < sizeof(DWORD)) {
    *buffer_length = sizeof(DWORD);
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // Used when find_timeout has no value to give. The retries option is a count and not a time, so
  // its default is 5 rather than the default time-out.
  DWORD fallback = option == INTERNET_OPTION_CONNECT_RETRIES ? 5 : INTERNET_DEFAULT_TIMEOUT_MS;
  DWORD value = o->find_timeout(option).value_or(fallback);
  std::memcpy(buffer, &value, sizeof value);
  *buffer_length = sizeof(DWORD);
  return TRUE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
  auto o = find_inet(handle);
  // A null callback is an ordinary value here, so failure needs this special one.
  if (!o) return fail(ERROR_INVALID_HANDLE, INTERNET_INVALID_STATUS_CALLBACK);
  return o->set_callback(callback);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  auto o = find_inet(handle);
  if (!o) return fail(ERROR_INVALID_HANDLE);
  // `o` holds a reference, so the object outlives the closing of its own handle.
  close_tree(o);
  return TRUE;
}

namespace {

// One component of InternetCrackUrl: copied into the caller's buffer, or pointed at inside the
// address, or left alone.
DWORD crack_part(LPWSTR& buffer, DWORD& length, std::u16string_view part, bool decode) {
  // The length selects what happens: 0 skips the part. A nonzero length with a null buffer asks
  // for a pointer into the address itself, which is not terminated or decoded, and is valid just
  // as long as the caller's address text.
  if (length == 0) return 0;
  if (!buffer) {
    buffer = part.empty() ? nullptr : const_cast<LPWSTR>(part.data());
    length = static_cast<DWORD>(part.size());
    return 0;
  }
  std::u16string value = decode ? percent_decode(part) : std::u16string(part);
  // Lengths count characters. A host of 11 needs room for 12: with less, the length becomes 12 and
  // the call fails; after a copy it is 11.
  if (length < value.size() + 1) {
    length = static_cast<DWORD>(value.size() + 1);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(char16_t));
  length = static_cast<DWORD>(value.size());
  return 0;
}

}  // namespace

BOOL InternetCrackUrlW(LPCWSTR url, DWORD url_length, DWORD flags, LPURL_COMPONENTSW c) {
  if (!url || !c || c->dwStructSize != sizeof(URL_COMPONENTSW)) return fail(ERROR_INVALID_PARAMETER);
  // A length of 0 means that the address runs to its terminator.
  std::u16string_view text = url_length ? std::u16string_view(url, url_length) : u16_view(url);
  auto parts = split_url(text);
  if (!parts) return fail(parts.error());
  bool decode = flags & (ICU_DECODE | ICU_ESCAPE);
  std::u16string_view path = parts->path;
  if (c->dwExtraInfoLength == 0)  // the query stays with the path
    path = std::u16string_view(parts->path.data(), parts->path.size() + parts->extra.size());
  c->nScheme = parts->scheme_number;
  c->nPort = parts->port;
  DWORD e = 0;
  auto part = [&](LPWSTR& b, DWORD& l, std::u16string_view v, bool d) {
    // Keeps the first error but still handles the remaining parts, so one failed call tells the
    // caller each length that was too small.
    if (DWORD r = crack_part(b, l, v, d); r && !e) e = r;
  };
  part(c->lpszScheme, c->dwSchemeLength, parts->scheme, false);
  part(c->lpszHostName, c->dwHostNameLength, parts->host, false);
  part(c->lpszUserName, c->dwUserNameLength, parts->user, decode);
  part(c->lpszPassword, c->dwPasswordLength, parts->password, decode);
  part(c->lpszUrlPath, c->dwUrlPathLength, path, false);
  part(c->lpszExtraInfo, c->dwExtraInfoLength, parts->extra, false);
  if (e) return fail(e);
  return TRUE;
}

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD buffer_length, DWORD flags) {
  if (!url || !buffer_length) return fail(ERROR_INVALID_PARAMETER);
  auto canonical = canonicalize_url(u16_view(url), flags);
  if (!canonical) return fail(canonical.error());
  // Counted in characters, not bytes: a result of 20 characters needs 21. A short buffer is told
  // 21, and success reports 20.
  DWORD need = static_cast<DWORD>(canonical->size() + 1);
  if (!buffer || *buffer_length < need) {
    *buffer_length = need;
    return fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, canonical->c_str(), need * sizeof(char16_t));
  *buffer_length = need - 1;
  return TRUE;
}

BOOL InternetGetConnectedState(LPDWORD flags, DWORD) {
  // Judged by the address in the network profile; no connection is tried.
  bool up = is_network_address(network_profile().address);
  if (flags) *flags = up ? INTERNET_CONNECTION_LAN : 0;
  return up ? TRUE : FALSE;
}
