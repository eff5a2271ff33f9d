/*
 * Takes an address to page text in separate steps: resolve_address makes a link absolute against
 * its page, scheme_of tells how it can be loaded, file_path_of names a local file, http_get brings
 * a web body, and page_text decodes bytes to UTF-8. Fetcher runs http_get on one worker thread.
 * Jobs enter through add, results wait in a second queue, and a posted window message tells the
 * owner to call take. One mutex guards both queues and the stop flag, and it is not held during a
 * fetch.
 */
#include "platform/htmlview/fetch.h"

#include <algorithm>
#include <cctype>

#include "platform/api/http.h"
#include "platform/api/user.h"
#include "platform/base/text.h"
#include "platform/kernel/codepage.h"

namespace platform::htmlview {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The prefix has to be given in lower case, since only the start of s is lowered before the
// comparison.
bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == prefix;
}

// The value of `charset=` in a content type or a <meta> tag.
std::string charset_in(std::string_view text) {
  // The result is lower case, ready for the exact lookup in code_page_of: "text/html;
  // charset=Big5" gives "big5". It is empty when no charset is named.
  const std::string l = lower(text);
  auto at = l.find("charset");
  if (at == std::string::npos) return {};
  at += 7;
  while (at < l.size() && (l[at] == ' ' || l[at] == '=' || l[at] == '"' || l[at] == '\'')) ++at;
  std::size_t end = at;
  while (end < l.size() && (std::isalnum(static_cast<unsigned char>(l[end])) || l[end] == '-' || l[end] == '_')) ++end;
  return l.substr(at, end - at);
}

std::optional<UINT> code_page_of(const std::string& charset) {
  struct Name {
    const char* name;
    UINT page;
  };
  static const Name kNames[] = {
      {"utf-8", 65001},       {"utf8", 65001},        {"big5", 950},         {"big5-hkscs", 950},
      {"gb2312", 936},        {"gbk", 936},           {"gb18030", 54936},    {"iso-8859-1", 28591},
      {"latin1", 28591},      {"us-ascii", 20127},    {"windows-1252", 1252}, {"shift_jis", 932},
      {"euc-kr", 949},        {"utf-16", 1200},       {"utf-16le", 1200},    {"utf-16be", 1201},
  };
  for (const auto& n : kNames)
    if (charset == n.name) return n.page;
  // An unknown or empty name is no error: page_text goes on to judge the bytes themselves.
  return std::nullopt;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xE4 >> 4 is 14, so three bytes. A
    // continuation byte in lead position gives 0 and fails, as does a sequence cut off by the end.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (!n || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

Scheme scheme_of(std::string_view address) {
  if (starts_with_nocase(address, "http://")) return Scheme::Http;
  if (starts_with_nocase(address, "https://")) return Scheme::Https;
  if (starts_with_nocase(address, "file://")) return Scheme::File;
  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0) return Scheme::None;
  // A scheme holds only letters, digits, "+", "-" and ".", so "dir/a:b" counts as relative while
  // "mailto:x" is Other.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return Scheme::None;
  }
  return Scheme::Other;
}

std::string resolve_address(std::string_view base, std::string_view address) {
  if (address.empty()) return std::string(base);
  if (scheme_of(address) != Scheme::None || base.empty()) return std::string(address);
  std::string b(base);
  // The base's own fragment goes first, so "#b" read from "p.htm#a" gives "p.htm#b".
  if (auto hash = b.find('#'); hash != std::string::npos) b.resize(hash);
  if (address.front() == '#') return b + std::string(address);
  const auto scheme_end = b.find("://");
  if (scheme_end == std::string::npos) return std::string(address);
  if (address.substr(0, 2) == "//") return b.substr(0, scheme_end + 1) + std::string(address);
  const bool file = scheme_of(b) == Scheme::File;
  // Where the path starts: after the host for web addresses, right after "file://" for files.
  std::size_t path_start = scheme_end + 3;
  if (!file) {
    path_start = b.find('/', path_start);
    if (path_start == std::string::npos) path_start = b.size(), b += '/';
  }
  if (address.front() == '/' || address.front() == '\\') return b.substr(0, path_start) + std::string(address);
  // The query has to go before the last slash is looked for, because it may hold slashes itself.
  if (auto q = b.find('?', path_start); q != std::string::npos) b.resize(q);
  const auto last = b.find_last_of(file ? "/\\" : "/");
  std::string dir = last != std::string::npos && last >= path_start ? b.substr(0, last + 1) : b.substr(0, path_start) + (file ? "\\" : "/");
  std::string rel(address);
  // "./" and "../" steps.
  for (;;) {
    if (rel.rfind("./", 0) == 0 || rel.rfind(".\\", 0) == 0) {
      rel.erase(0, 2);
    } else if (rel.rfind("../", 0) == 0 || rel.rfind("..\\", 0) == 0) {
      rel.erase(0, 3);
      const auto up = dir.find_last_of(file ? "/\\" : "/", dir.size() >= 2 ? dir.size() - 2 : 0);
      if (up != std::string::npos && up >= path_start) dir.resize(up + 1);
    } else {
      break;
    }
  }
  return dir + rel;
}

std::u16string file_path_of(std::string_view address) {
  std::string_view rest = address.substr(std::min<std::size_t>(7, address.size()));
  if (rest.rfind("localhost/", 0) == 0) rest.remove_prefix(9);
  std::u16string path = utf8_to_utf16(rest);
  if (auto cut = path.find_first_of(u"?#"); cut != std::u16string::npos) path.resize(cut);
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  return path;
}

// A step that cannot decode the bytes falls through to the next, and the last resort is the bytes
// unchanged. Any charset named by the reply, even one code_page_of does not know, keeps the meta
// tag from being read.
std::string page_text(std::string_view bytes, std::string_view content_type) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  auto decoded = [&](UINT page, std::string_view b) -> std::optional<std::string> {
    if (page == 65001) return valid_utf8(b) ? std::optional<std::string>(std::string(b)) : std::nullopt;
    auto text = decode_text(page, b);
    if (!text) return std::nullopt;
    return utf16_to_utf8(*text);
  };
  if (bytes.substr(0, 2) == "\xFF\xFE")
    if (auto t = decoded(1200, bytes.substr(2))) return *t;
  if (bytes.substr(0, 2) == "\xFE\xFF")
    if (auto t = decoded(1201, bytes.substr(2))) return *t;
  std::string named = charset_in(content_type);
  if (named.empty()) {
    // Only the first 2048 bytes are searched, and the charset has to lie within 512 characters of
    // the first meta tag's start.
    const std::string_view head = bytes.substr(0, 2048);
    const std::string l = lower(head);
    if (auto meta = l.find("<meta"); meta != std::string::npos) named = charset_in(l.substr(meta, 512));
  }
  if (auto page = code_page_of(named))
    if (auto t = decoded(*page, bytes)) return *t;
  if (valid_utf8(bytes)) return std::string(bytes);
  if (auto t = system_to_utf16(bytes)) return utf16_to_utf8(*t);
  return std::string(bytes);
}

Fetched http_get(const std::string& address, std::size_t max_bytes) {
  Fetched out;
  const std::u16string url = utf8_to_utf16(address);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  // With null pointers, non-zero lengths ask InternetCrackUrlW for pointers into url. Those parts
  // are not null-terminated, so they are copied by length while url is still alive.
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return out;
  const std::u16string host(parts.lpszHostName, parts.dwHostNameLength);
  std::u16string object(parts.lpszUrlPath ? parts.lpszUrlPath : u"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The extra info carries the query and the fragment; a fragment is not part of an HTTP request.
  if (auto hash = object.find(u'#'); hash != std::u16string::npos) object.resize(hash);
  if (object.empty()) object = u"/";

  HINTERNET session = InternetOpenW(u"htmlview", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) return out;
  HINTERNET connection = InternetConnectW(session, host.c_str(), parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
  const DWORD flags = INTERNET_FLAG_RELOAD | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
  HINTERNET request =
      connection ? HttpOpenRequestW(connection, u"GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0) : nullptr;
  if (request && HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    // If the query fails, status stays 0 and ok stays false.
    DWORD status = 0, length = sizeof status;
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr);
    char16_t type[256] = {};
    // This length is in bytes and leaves out one character, so the zeroed array stays terminated.
    length = sizeof type - sizeof(char16_t);
    if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, type, &length, nullptr)) out.content_type = utf16_to_utf8(type);
    char buffer[16384];
    DWORD got = 0;
    bool whole = true;
    while (InternetReadFile(request, buffer, sizeof buffer, &got) && got) {
      // The chunk that would pass the limit is not kept and ok stays false; a body of exactly
      // max_bytes still counts as whole.
      if (out.body.size() + got > max_bytes) {
        whole = false;
        break;
      }
      out.body.append(buffer, got);
    }
    out.ok = whole && status >= 200 && status < 300;
  }
  if (request) InternetCloseHandle(request);
  if (connection) InternetCloseHandle(connection);
  InternetCloseHandle(session);
  return out;
}

// thread_ is declared last in the class, so the mutex, the queues and the flag exist before run()
// uses them.
Fetcher::Fetcher(HWND window, UINT message) : window_(window), message_(message), thread_([this] { run(); }) {}

// Jobs not yet started are dropped. The join keeps the members alive until run() has seen stop_
// and returned.
Fetcher::~Fetcher() {
  {
    std::lock_guard g(mutex_);
    stop_ = true;
    jobs_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

void Fetcher::add(Job job) {
  {
    std::lock_guard g(mutex_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_all();
}

// Does not wait: the optional is empty when nothing is ready. With one worker, results come out in
// the order the jobs went in.
std::optional<Fetcher::Result> Fetcher::take() {
  std::lock_guard g(mutex_);
  if (results_.empty()) return std::nullopt;
  Result r = std::move(results_.front());
  results_.pop_front();
  return r;
}

void Fetcher::run() {
  constexpr std::size_t kMaxPage = 4u << 20;
  for (;;) {
    Job job;
    {
      std::unique_lock l(mutex_);
      cv_.wait(l, [this] { return stop_ || !jobs_.empty(); });
      if (stop_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Fetched without the lock, so add() and take() need not wait for the network.
    Fetched fetched = http_get(job.address, kMaxPage);
    {
      std::lock_guard g(mutex_);
      // The destructor may have begun during the fetch; the result is then dropped and no message
      // is posted.
      if (stop_) return;
      results_.push_back(Result{std::move(job), std::move(fetched)});
    }
    // Posted after the result is queued, so the window finds it there when the message arrives.
    PostMessageW(window_, message_, 0, 0);
  }
}

}  // namespace platform::htmlview
