// The outside texts of the page browser over arbitrary bytes. The input's first line is an
// address, the second a base; header lines ("name: value") follow up to an empty line, then the
// body. The address and the base go through Url_Split and the link resolution of
// Browser_NavigateTo; the whole input through Browser_FindEntryHeader (key: the first line) and,
// as the stock package's "rqheader.txt", through the header block; the header lines and the body
// through Browser_OnHeader and the completion of a page request answered by a scripted web
// object (status chosen by the first byte), with the device links and positioning as stand-ins.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/external.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/applet/core/tests/fuzz_app.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/applet/web/tests/scripted_web.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/package/package.h"

namespace {

struct Fuzz {
  scripted::ScriptedWeb* web = nullptr;
  EnvContext* env = nullptr;
  MViewerApp* app = nullptr;
};

Fuzz* fuzz() {
  static Fuzz* made = [] {
    auto* f = new Fuzz;
    f->web = new scripted::ScriptedWeb(nullptr);
    f->env = AppletFuzz_Env();
    if (!f->env) return f;
    f->web->shell = f->env->shell;
    f->app = FuzzApp_New(f->env, f->web);
    return f;
  }();
  return made;
}

void write_data_file(const char* name, const void* data, std::size_t size) {
  std::ofstream out((AppletFuzz_DataFolder() / name).string(), std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Every line of a header block ends in CR LF, none is empty and each has a name and a colon.
void check_block(const char* block) {
  std::string_view rest(block);
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos || end == 0) __builtin_trap();
    const std::string_view line = rest.substr(0, end);
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos) __builtin_trap();
    if (line.find(':') == std::string_view::npos || line.front() == ':') __builtin_trap();
    rest.remove_prefix(end + 2);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz* f = fuzz();
  MViewerApp* app = f->app;
  if (!app) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string_view rest(input);
  auto next_line = [&rest]() {
    const std::size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  const std::string address = next_line();
  const std::string base = next_line();

  // Addresses and links.
  char host[1024], path[1024];
  long port = 0;
  const int scheme = Url_Split(address.c_str(), host, path, &port);
  if ((scheme != 1 && scheme != 2) || !terminated(host, sizeof host) || !terminated(path, sizeof path)) __builtin_trap();
  if (path[0] && path[0] != '/') __builtin_trap();
  Helper_strlcpy(app->pageUrl, base.c_str(), sizeof app->pageUrl);
  char resolved[1024];
  if (Browser_ResolveLink(app, address.c_str(), resolved)) {
    if (!terminated(resolved, sizeof resolved)) __builtin_trap();
    if (std::strncmp(resolved, "http:", 5) != 0 && std::strncmp(resolved, "https:", 6) != 0) __builtin_trap();
  }

  // The input as a history entry.
  const std::string key = address.substr(0, 32);
  char value[64];
  if (Browser_FindEntryHeader(app, input.c_str(), key.c_str(), value, 1 + static_cast<int>(size % 63)) &&
      !terminated(value, 1 + size % 63))
    __builtin_trap();

  // The input as "rqheader.txt": no line of it splits or ends the header block.
  char block[4096];
  std::strcpy(block, "x-first: 0\r\n");
  const int length = Applet_AppendEntryHeaders(input.data(), static_cast<int>(input.size()), block, sizeof block);
  if (length < 0 || length >= static_cast<int>(sizeof block) || static_cast<std::size_t>(length) != std::strlen(block))
    __builtin_trap();
  check_block(block);
  nav::package::Writer writer;
  writer.add("rqheader.txt", nav::package::Bytes(data, size));
  const auto package = writer.finish();
  write_data_file(STOCKPAGE_FILE, package.data(), package.size());
  Applet_FormatRequestHeaders(app, block, sizeof block);
  check_block(block);

  // Header lines and the body as the answer of a page request.
  scripted::Script& script = f->web->script;
  script = {};
  static const std::int32_t kStatuses[] = {200, 301, 302, 303, 404, 500, 0, -2};
  script.status = kStatuses[size ? data[0] % 8 : 0];
  for (std::string line = next_line(); !line.empty(); line = next_line()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    script.headers.emplace_back(line.substr(0, colon), line.substr(start));
  }
  script.body = std::string(rest);
  app->receivedSerial = app->storedSerial;
  const std::string url = address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0 ? address : "http://h/";
  Browser_SendRequest(app, url.c_str(), size & 1 ? 1 : 2, base.c_str());
  for (int i = 0; i < 64 && app->requestRunning; ++i) Env_DispatchEvents(f->env);
  if (app->requestRunning) Browser_EndRequest(app);
  if (!terminated(app->pageBuffer, APP_PAGE_BUFFER_SIZE) || !terminated(app->locationUrl, sizeof app->locationUrl) ||
      !terminated(app->pendingLink, sizeof app->pendingLink) || !terminated(app->url, sizeof app->url) ||
      !terminated(app->pageUrl, sizeof app->pageUrl))
    __builtin_trap();
  if (app->receivedSerial.length > 10 || app->bodyLength > APP_BODY_LIMIT || app->redirectCount > APP_MAX_REDIRECTS + 1)
    __builtin_trap();
  Browser_ClearHistory(app, 0);
  Popup_FreeTexts(app);
  coretest::reset();
  return 0;
}
