// The texts of links, start arguments and settings over arbitrary bytes: the input's first byte
// picks the screen mode of the dispatch (a normal page, a popup, the map or a modal page), the
// rest is used whole as a start argument, as a link through both dispatchers, as a
// configuration command, as a settings query, as a position link (Pos_HandleGpsLink) and as the
// parameters of a map link opened at a fake fix (Pos_OnMapPositionFix, the fix from the first
// byte). The environment has no positioning, so no request starts. The services they reach are recorded instead
// of run: the shell's browse operation and the telephony class answer without starting a
// program, and page requests go to a scripted web object.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "nav/applet/core/links.h"
#include "nav/applet/core/positioning.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/applet/core/tests/fuzz_app.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/applet/web/tests/scripted_web.h"
#include "nav/env/applet_record.h"
#include "nav/env/class_ids.h"
#include "nav/env/classes.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"

namespace {

int browsed = 0;
int record_browse(IShell*, const char* text) {
  if (!text || std::strlen(text) > 8192) __builtin_trap();
  ++browsed;
  return 1;
}
int no_tapi(std::uint32_t, IShell*, IModule*, void** out) {
  *out = nullptr;
  return NAV_EFAILED;
}

struct Fuzz {
  scripted::ScriptedWeb* web = nullptr;
  EnvContext* env = nullptr;
  MViewerApp* app = nullptr;
};

Fuzz* fuzz() {
  static Fuzz* made = [] {
    auto* f = new Fuzz;
    f->web = new scripted::ScriptedWeb(nullptr);
    // A request chain made anew (for a call or a map link) asks the shell for this web object.
    f->env = AppletFuzz_Env(f->web);
    if (!f->env) return f;
    Shell_SetBrowser(record_browse);
    Env_RegisterClass(CLSID_TAPI, no_tapi);
    f->web->shell = f->env->shell;
    f->app = FuzzApp_New(f->env, f->web);
    return f;
  }();
  return made;
}

bool terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

void check(MViewerApp* app) {
  if (!terminated(app->pendingLink, sizeof app->pendingLink) || !terminated(app->url, sizeof app->url) ||
      !terminated(app->pageUrl, sizeof app->pageUrl) || !terminated(app->pageBuffer, APP_PAGE_BUFFER_SIZE))
    __builtin_trap();
}

void settle(Fuzz* f) {
  for (int i = 0; i < 32 && f->app->requestRunning; ++i) Env_DispatchEvents(f->env);
  if (f->app->requestRunning) Browser_EndRequest(f->app);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz* f = fuzz();
  MViewerApp* app = f->app;
  if (!app || size == 0) return 0;
  static const std::uint8_t kModes[] = {MODE_PAGE, MODE_POPUP, MODE_MAP, MODE_START_MESSAGE, MODE_NOTICE,
                                        MODE_POS_QUESTION, MODE_SETTINGS, MODE_FONT_CHOICE};
  const std::uint8_t mode = kModes[data[0] % 8];
  const std::uint8_t prev = kModes[(data[0] >> 3) % 8];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  scripted::Script& script = f->web->script;
  script = {};
  script.status = 200;
  script.body = "<html><body>x</body></html>";
  Helper_strlcpy(app->pageUrl, (data[0] & 0x40) ? "file://init.xml" : "http://127.0.0.2/p", sizeof app->pageUrl);
  Helper_strlcpy(app->page->baseUrl, "http://127.0.0.1/base/", sizeof app->page->baseUrl);

  app->screenMode = MODE_PAGE;
  app->startKind = 0;
  Applet_HandleStartArgument(app, text.c_str());
  settle(f);
  check(app);

  for (const std::string& link : {text, "device:" + text}) {
    HtmlNotify record{};
    record.code = (data[0] & 0x80) ? HTML_NOTIFY_SUBMIT : HTML_NOTIFY_LINK;
    record.address = link.c_str();
    record.data = "a=1";
    for (int modal = 0; modal < 2; ++modal) {
      app->screenMode = modal ? MODE_NOTICE : mode;
      app->prevScreenMode = prev;
      Applet_DispatchLink(app, &record);
      settle(f);
      check(app);
    }
  }
  Applet_HandleConfigCommand(app, text.c_str());
  settle(f);
  check(app);
  app->prevScreenMode = prev;
  Settings_ApplyQuery(app, text.c_str());
  check(app);
  char buffer[APP_PENDING_LINK_SIZE];
  Helper_strlcpy(buffer, text.c_str(), sizeof buffer);
  Applet_MakeUrlParamAbsolute(app, buffer);
  if (!terminated(buffer, sizeof buffer)) __builtin_trap();
  for (const char* command : {"device:gpsone?", "device:gpsmap?"}) {
    const std::string link = command + text;
    Pos_HandleGpsLink(app, link.c_str());
    check(app);
  }
  Helper_strlcpy(app->pendingLink, ("device:mapone?" + text).c_str(), sizeof app->pendingLink);
  const std::int32_t fix = (data[0] & 1) ? -1 : 1;
  Pos_OnMapPositionFix(app, fix * 437'760'000, fix * 90'960'000);
  check(app);
  Browser_ClearHistory(app, 0);
  Popup_FreeTexts(app);
  coretest::reset();
  return 0;
}
