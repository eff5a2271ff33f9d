// feedtool get: one request through the feed reader's HTTP client, as an update makes it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "feeds/service/pelmo_rss_http.h"
#include "platform/base/text.h"
#include "tools/feedtool/commands.h"

// Parses the arguments into a GetOptions, performs one request and turns the outcome into an exit
// code. FeedtoolGet() checks the whole command line before it creates the client, so a bad
// argument costs no network work and returns 2. The client is then used in a fixed order:
// credential, Connect(), Get(), one read of the body, CloseRequest(), Release(). The mode picks
// which read is made, and the exit code is 0 only if that read did not fail and the status is
// below 400.
const char* const kFeedtoolGetUsage =
    "  feedtool get URL [--text | --xml | --file PATH] [--auth USER:PASSWORD PREFIX] [--timeout S]\n"
    "      brings the network up and fetches URL; prints the status, the content type, the\n"
    "      charset, the code page and the decoded text (--text, the default), the checked XML\n"
    "      text (--xml) or the bytes written to the phone path PATH (--file); --auth adds one\n"
    "      credential for the addresses under PREFIX; S seconds for each wait (default 20)\n";

namespace {

struct GetOptions {
  std::string url;
  enum class Mode { Text, Xml, File } mode = Mode::Text;
  std::string file;
  std::string user, password, prefix;
  bool auth = false;
  int timeout = 20;
};

// Returns the exit code so that the parser can report and leave in one statement.
int usage_error(const std::string& problem) {
  std::fprintf(stderr, "feedtool get: %s\n", problem.c_str());
  return 2;
}

std::optional<int> seconds(const char* text) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The first test refuses an empty text and the second one refuses trailing characters, as in
  // "20s". A number too large for long is clamped by strtol and fails the upper bound.
  if (!*text || *end || v < 1 || v > 3600) return std::nullopt;
  return static_cast<int>(v);
}

std::u16string wide(const std::string& s) { return platform::utf8_to_utf16(s); }

void print_head(CPelmoRssHttp& http, int status) {
  std::printf("status: %d\n", status);
  std::printf("content-type: %s\n", platform::utf16_to_utf8(platform::u16_view(http.ContentType())).c_str());
  std::printf("charset: %s\n", platform::utf16_to_utf8(platform::u16_view(http.Charset())).c_str());
}

}  // namespace

int FeedtoolGet(int argc, char** argv) {
  GetOptions o;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    // Steps i onto the value, so the loop does not read it again as an option or URL. At the end
    // of the arguments it returns null and leaves i alone. The value is taken as it is, even when
    // it starts with '-'.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--text") {
      o.mode = GetOptions::Mode::Text;
    } else if (a == "--xml") {
      o.mode = GetOptions::Mode::Xml;
    } else if (a == "--file") {
      const char* v = next();
      if (!v) return usage_error("--file needs a phone path");
      o.mode = GetOptions::Mode::File;
      o.file = v;
    } else if (a == "--auth") {
      const char* credential = next();
      // The prefix is asked for only after a credential was found, so one null test covers both
      // missing values.
      const char* prefix = credential ? next() : nullptr;
      if (!prefix) return usage_error("--auth needs USER:PASSWORD and PREFIX");
      std::string c = credential;
      // The first colon splits the pair: "user:a:b" gives the user "user" and the password "a:b".
      // "user:" is accepted with an empty password, ":b" is refused.
      auto colon = c.find(':');
      if (colon == std::string::npos || colon == 0) return usage_error("--auth needs USER:PASSWORD");
      o.user = c.substr(0, colon);
      o.password = c.substr(colon + 1);
      o.prefix = prefix;
      o.auth = true;
    } else if (a == "--timeout") {
      const char* v = next();
      auto s = v ? seconds(v) : std::nullopt;
      if (!s) return usage_error("--timeout needs a number of seconds from 1 to 3600");
      o.timeout = *s;
    } else if (!a.empty() && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else if (o.url.empty()) {
      o.url = a;
    } else {
      return usage_error("one URL only");
    }
  }
  if (o.url.empty()) return usage_error("no URL");

  // The object is counted by reference: AddRef() here is matched by Release() at the end, and no
  // return lies between them.
  auto* http = new CPelmoRssHttp();
  http->AddRef();
  if (o.auth) http->auths.Add(wide(o.user).c_str(), wide(o.password).c_str(), wide(o.prefix).c_str());
  // Connect() takes milliseconds and the later calls take seconds: 20 becomes 20000, and the limit
  // of 3600 becomes 3600000, which fits an int. A failure is only reported; Get() still runs and
  // its status decides.
  int connected = http->Connect(o.timeout * 1000);
  if (connected != kHttpOk) std::fprintf(stderr, "feedtool get: connect: %d\n", connected);

  int exit_code = 1;
  int status = http->Get(wide(o.url).c_str(), o.timeout);
  // Values below 100 are no HTTP status but the client's own results, so there is no body to read
  // and exit_code stays 1.
  if (status < 100) {
    std::printf("status: %d\n", status);
  } else if (o.mode == GetOptions::Mode::File) {
    int written = http->DownloadFile(wide(o.file).c_str(), o.timeout, kImageDownloadCap);
    print_head(*http, status);
    if (written >= 0) std::printf("written: %d bytes\n", written);
    else std::printf("error: %d\n", written);
    // An error page is still written to the file, but a status such as 404 makes the exit code 1.
    exit_code = written >= 0 && status < 400 ? 0 : 1;
  } else {
    const WCHAR* text = nullptr;
    // The text is not freed here, and it is used up before CloseRequest() and Release() are
    // called.
    int n = o.mode == GetOptions::Mode::Xml ? http->ReadXml(&text, o.timeout) : http->ReadText(&text, o.timeout);
    print_head(*http, status);
    if (n > 0) {
      std::printf("code page: %u\n", http->CodePage());
      std::printf("length: %d characters\n\n", n);
      // n counts UTF-16 units, not bytes: two Chinese characters are a length of 2 and come out as
      // 6 bytes of UTF-8. The explicit length also carries a zero character inside the text
      // through to the output.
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
