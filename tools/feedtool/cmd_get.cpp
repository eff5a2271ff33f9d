// feedtool get URL [--text | --xml | --file PATH] [--auth USER:PASSWORD PREFIX] [--timeout S]:
// one request through the feed reader's HTTP client, as an update makes it. It brings the
// network up and fetches URL; prints the status, the content type, the charset, the code page and
// the decoded text (--text, the default), the checked XML text (--xml) or the bytes written to the
// phone path PATH (--file); --auth adds one credential for the addresses under PREFIX; S seconds
// for each wait (default 20).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "feeds/service/pelmo_rss_http.h"
#include "platform/base/text.h"
#include "tools/feedtool/command.h"

namespace feedtool {

namespace {

constexpr char kUsage[] = "get URL [--text | --xml | --file PATH] [--auth USER:PASSWORD PREFIX] [--timeout S]";

struct GetOptions {
  std::string url;
  enum class Mode { Text, Xml, File } mode = Mode::Text;
  std::string file;
  std::string user, password, prefix;
  bool auth = false;
  int timeout = 20;
};

// What is wrong with the command line, then the usage.
int bad_arguments(const std::string& problem) {
  std::fprintf(stderr, "feedtool get: %s\n", problem.c_str());
  return usage_error(kUsage);
}

std::optional<int> seconds(const std::string& text) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < 1 || v > 3600) return std::nullopt;
  return static_cast<int>(v);
}

std::u16string wide(const std::string& s) { return platform::utf8_to_utf16(s); }

void print_head(CPelmoRssHttp& http, int status) {
  std::printf("status: %d\n", status);
  std::printf("content-type: %s\n", platform::utf16_to_utf8(platform::u16_view(http.ContentType())).c_str());
  std::printf("charset: %s\n", platform::utf16_to_utf8(platform::u16_view(http.Charset())).c_str());
}

int get(const Args& args) {
  GetOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--text") {
      o.mode = GetOptions::Mode::Text;
    } else if (a == "--xml") {
      o.mode = GetOptions::Mode::Xml;
    } else if (a == "--file") {
      const std::string* v = next();
      if (!v) return bad_arguments("--file needs a phone path");
      o.mode = GetOptions::Mode::File;
      o.file = *v;
    } else if (a == "--auth") {
      const std::string* credential = next();
      const std::string* prefix = credential ? next() : nullptr;
      if (!prefix) return bad_arguments("--auth needs USER:PASSWORD and PREFIX");
      auto colon = credential->find(':');
      if (colon == std::string::npos || colon == 0) return bad_arguments("--auth needs USER:PASSWORD");
      o.user = credential->substr(0, colon);
      o.password = credential->substr(colon + 1);
      o.prefix = *prefix;
      o.auth = true;
    } else if (a == "--timeout") {
      const std::string* v = next();
      auto s = v ? seconds(*v) : std::nullopt;
      if (!s) return bad_arguments("--timeout needs a number of seconds from 1 to 3600");
      o.timeout = *s;
    } else if (!a.empty() && a[0] == '-') {
      return bad_arguments("unknown option " + a);
    } else if (o.url.empty()) {
      o.url = a;
    } else {
      return bad_arguments("one URL only");
    }
  }
  if (o.url.empty()) return bad_arguments("no URL");

  auto* http = new CPelmoRssHttp();
  http->AddRef();
  if (o.auth) http->auths.Add(wide(o.user).c_str(), wide(o.password).c_str(), wide(o.prefix).c_str());
  int connected = http->Connect(o.timeout * 1000);
  if (connected != kHttpOk) std::fprintf(stderr, "feedtool get: connect: %d\n", connected);

  int exit_code = 1;
  int status = http->Get(wide(o.url).c_str(), o.timeout);
  if (status < 100) {
    std::printf("status: %d\n", status);
  } else if (o.mode == GetOptions::Mode::File) {
    int written = http->DownloadFile(phone_path(o.file).c_str(), o.timeout, kImageDownloadCap);
    print_head(*http, status);
    if (written >= 0) std::printf("written: %d bytes\n", written);
    else std::printf("error: %d\n", written);
    exit_code = written >= 0 && status < 400 ? 0 : 1;
  } else {
    const WCHAR* text = nullptr;
    int n = o.mode == GetOptions::Mode::Xml ? http->ReadXml(&text, o.timeout) : http->ReadText(&text, o.timeout);
    print_head(*http, status);
    if (n > 0) {
      std::printf("code page: %u\n", http->CodePage());
      std::printf("length: %d characters\n\n", n);
      std::string out = platform::utf16_to_utf8(std::u16string_view(text, static_cast<std::size_t>(n)));
      std::fwrite(out.data(), 1, out.size(), stdout);
      if (out.empty() || out.back() != '\n') std::fputc('\n', stdout);
    } else {
      std::printf("error: %d\n", n);
    }
    exit_code = (n >= 0) && status < 400 ? 0 : 1;
  }
  http->CloseRequest();
  http->Release();
  return exit_code;
}

const FeedCommand kGet("get", kUsage, get);

}  // namespace

}  // namespace feedtool
