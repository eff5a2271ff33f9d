// The markup viewer control on outside input: the bytes as a page through SetData on a 240 x 320
// control whose pictures come from the local-content proxy, then keys and a pen tap chosen by the
// first bytes, SaveState, RestoreState of the bytes as a state text, and every tag reader on the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/applet/web/applet_web.h"
#include "nav/env/applet.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"

namespace {

struct Setup {
  EnvContext* env = nullptr;
  IHtmlViewer3* control = nullptr;
  IWebProxy* proxy = nullptr;  // pictures of the built-in packages; nothing goes to the network
  Setup() {
    Html_RegisterWithParts();
    env = AppletFuzz_Env();
    if (!env || IHtmlViewer3_New(env->shell, Env_GetModule(env), &control) != NAV_SUCCESS) return;
    if (WebProxy_New(0, env->shell, Env_GetModule(env), &proxy) == NAV_SUCCESS)
      IHtmlViewer3_SetOption(control, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(proxy));
    const char* base = "http://pages.example/dir/index.html";
    IHtmlViewer3_SetOption(control, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base));
    IHtmlViewer3_SetNotifyFn(control, [](void*, HtmlNotify*) {}, nullptr);
  }
};

constexpr std::uint16_t kKeys[] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_SELECT, KEY_CLR, KEY_SOFT1, KEY_SOFT2};

void helpers(const char* text, int length) {
  const int end = HtmlViewer3_FindChar(text, 0, length, '>', length);
  char out[64];
  char16_t wide[16];
  for (const char* name : {"name", "src", "selected", "", "href"}) {
    HvParse_GetAttr(text, length, 0, end, name, out, sizeof out);
    HvParse_GetAttrW(text, length, 0, end, name, wide, 16);
    HvParse_GetAttrInt(text, 0, end, name, -1);
    HvParse_GetAttrColor(text, 0, end, name, 7);
  }
  HtmlViewer3_ParseColor(text);
  for (int n : {0, 1, 5}) Helper_Free(HvParse_GetDocument(text, n));
  int index = -1;
  Helper_Free(HvParse_FindDocumentById(text, "a", &index));
  HvParse_FindSelectedDocument(text);
  HvParse_HasTextInput(text);
  HtmlViewer3_CountDocuments(text);
  HtmlViewer3_HasLauncher(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup;
  if (!setup->control) return 0;
  IHtmlViewer3* c = setup->control;
  // The page in a block of its own, so that a read past its end is seen.
  auto* page = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(page, data, size);
  page[size] = '\0';
  const int length = static_cast<int>(std::strlen(page));
  helpers(page, length);
  const NavRect rect{0, 0, 240, 320};
  IHtmlViewer3_SetRect(c, &rect);
  IHtmlViewer3_SetData(c, page, -1);
  for (std::size_t i = 0; i < 4 && i < size; ++i) IHtmlViewer3_HandleEvent(c, EVT_KEY, kKeys[data[i] % 8], 0);
  if (size >= 2) IHtmlViewer3_HandleEvent(c, EVT_PEN_DOWN, 0, static_cast<std::uint32_t>(data[0]) << 16 | data[1]);
  char state[2048];
  IHtmlViewer3_SaveState(c, state, sizeof state);
  IHtmlViewer3_SaveState(c, nullptr, 0);
  IHtmlViewer3_RestoreState(c, page);
  Env_DispatchEvents(setup->env);
  std::free(page);
  return 0;
}
