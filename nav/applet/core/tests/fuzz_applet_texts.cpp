// The outside texts the applet's core reads, over arbitrary bytes: the input as "mviewer.cnf"
// through Settings_LoadFile and as "stockpage.db" through StockPage_Open and
// StockPage_LoadSerial; its body as a page through Popup_IsPopupPage, Page_RewriteObjects and
// Page_GetTagAttr, as delimited text through Util_GetField and Util_GetFieldInt, and as the
// resource strings of a data-folder "mviewer.bar" through Applet_GetResColor and
// Applet_GetResInt. The first bytes choose the separator, the field, the buffer size and the
// attribute name: [separator][field][size][name length][name][body].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/res.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"
#include "nav/package/package.h"

namespace {

MViewerApp* fuzz_app(EnvContext* env) {
  static MViewerApp* app = [env]() -> MViewerApp* {
    Html_RegisterWithParts();  // the popup control's markup viewer
    IApplet* applet = nullptr;
    if (!AppletRecord_New(sizeof(MViewerApp), CLSID_NAVAPPLET, env->shell, env->module, nullptr, nullptr, &applet))
      return nullptr;
    auto* a = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
    a->page = static_cast<PageState*>(Helper_Malloc(sizeof(PageState)));
    if (!a->page) return nullptr;
    Record_SetOwner(a->page, a);
    if (!PageState_Init(a->page) || !Popup_Create(a)) {
      std::fprintf(stderr, "fuzz_applet_texts: no popup control\n");
      return nullptr;
    }
    return a;
  }();
  return app;
}

void write_data_file(const char* name, const void* data, std::size_t size) {
  std::ofstream out((AppletFuzz_DataFolder() / name).string(), std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnvContext* env = AppletFuzz_Env();
  if (!env) return 0;
  MViewerApp* app = fuzz_app(env);
  if (!app) return 0;

  // The whole input as the settings file and as the stock-page package.
  write_data_file(APP_SETTINGS_FILE, data, size);
  const int loaded = Settings_LoadFile(app, APP_SETTINGS_FILE);
  if (loaded != 0 && loaded != 1) __builtin_trap();
  if (loaded == 0 && size != APP_SETTINGS_SIZE) __builtin_trap();
  write_data_file(STOCKPAGE_FILE, data, size);
  const int valid = StockPage_Open(app);
  if (StockPage_LoadSerial(app) != 1) __builtin_trap();
  if (app->storedSerial.length != 10 || app->receivedSerial.length != 10) __builtin_trap();
  for (char c : app->storedSerial.digits)
    if (c < '0' || c > '9') __builtin_trap();
  (void)valid;

  if (size < 4) return 0;
  const char separator = static_cast<char>(data[0]);
  const int field = data[1] % 8;
  const int out_size = data[2];
  const std::size_t name_length = std::min<std::size_t>(data[3], size - 4);
  const std::string name(reinterpret_cast<const char*>(data + 4), name_length);
  const std::string body(reinterpret_cast<const char*>(data + 4 + name_length), size - 4 - name_length);

  // As a page: the popup test, the object rewrite in place and an attribute of its first tag.
  std::vector<char> page(body.begin(), body.end());
  page.push_back('\0');
  Popup_IsPopupPage(app, page.data());
  Page_RewriteObjects(app, page.data());
  page.assign(body.begin(), body.end());
  page.push_back('\0');
  std::vector<char> out(static_cast<std::size_t>(out_size) + 1, '\x7F');
  if (char* tag = std::strchr(page.data(), '<')) {
    if (Page_GetTagAttr(tag, name.c_str(), out.data(), out_size) && !std::memchr(out.data(), '\0', static_cast<std::size_t>(out_size))) __builtin_trap();
  }

  // As delimited text.
  std::vector<char> fieldbuf(static_cast<std::size_t>(out_size) + 1, '\x7F');
  if (Util_GetField(body.c_str(), field, separator, fieldbuf.data(), out_size, field & 1) && out_size > 0 &&
      !std::memchr(fieldbuf.data(), '\0', static_cast<std::size_t>(out_size)))
    __builtin_trap();
  Util_GetFieldInt(body.c_str(), field, separator);

  // As resource strings of a data-folder package.
  nav::package::Writer w;
  const std::vector<std::uint8_t> raw(body.begin(), body.end());
  w.add("30.STR", raw);
  w.add("1650.STR", raw);
  const std::vector<std::uint8_t> package = w.finish();
  write_data_file(RES_PACKAGE, package.data(), package.size());
  Applet_GetResColor(app, RES_STR_BACKGROUND);
  Applet_GetResInt(app->shell, RES_STR_AREA_VALUE);
  std::remove((AppletFuzz_DataFolder() / RES_PACKAGE).string().c_str());
  return 0;
}
