#include "tools/htmlview/run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "nav/draw/draw.h"
#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/host/packages.h"
#include "nav/html/html_viewer.h"
#include "nav/services/controls.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/api/gdi.h"
#include "platform/api/registry.h"
#include "platform/api/user.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"
#include "tools/htmlview/keys.h"

namespace htmlview {
namespace {

constexpr UINT kWakeMessage = WM_USER + 1;
constexpr UINT_PTR kGuardTimer = 1;
constexpr UINT kGuardMs = 60000;  // loading that has not ended by then is stopped

struct Options {
  std::string page, base, out;
  int width = 240, height = 320;
  bool test_face = false;
  std::vector<Key> keys;
};

int fail(const std::string& problem) {
  std::fprintf(stderr, "htmlview: %s\n", problem.c_str());
  return 2;
}

std::string parse(int argc, char** argv, Options& o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool valued = a == "--width" || a == "--height" || a == "--base" || a == "--keys" || a == "--out";
    if (valued && i + 1 >= argc) return a + " needs a value";
    if (a == "--width" || a == "--height") {
      const auto v = whole_number(argv[++i], 1, 4096);
      if (!v) return std::string("bad ") + (a == "--width" ? "width" : "height") + " '" + argv[i] + "' (1 to 4096)";
      (a == "--width" ? o.width : o.height) = *v;
    } else if (a == "--base") {
      o.base = argv[++i];
    } else if (a == "--out") {
      o.out = argv[++i];
    } else if (a == "--keys") {
      std::string problem;
      auto keys = parse_keys(argv[++i], problem);
      if (!keys) return problem;
      o.keys = std::move(*keys);
    } else if (a == "--test-face") {
      o.test_face = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return "unknown option '" + a + "'";
    } else if (o.page.empty()) {
      o.page = a;
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  if (o.page.empty()) return "run needs a PAGE";
  if (o.base.empty()) return "run needs --base";
  return {};
}

const char* text_or_dash(const char* text) { return text && text[0] ? text : "-"; }

// What the owner sees.
struct Owner {
  int loaded = 0;
  static void notify(void* user, HtmlNotify* r) {
    auto* self = static_cast<Owner*>(user);
    std::printf("notify code=%d offset=%d kind=%d address=%s method=%s data=%s\n", r->code,
                r->code >= HTML_NOTIFY_LINK && r->code <= HTML_NOTIFY_FOCUS ? r->element : -1, r->kind,
                text_or_dash(r->address), text_or_dash(r->method), text_or_dash(r->data));
    std::fflush(stdout);
    if (r->code == HTML_NOTIFY_LOADED) ++self->loaded;
  }
};

HWND g_window = nullptr;
IHtmlViewer* g_viewer = nullptr;

int host_notify(std::uint32_t code, std::uint32_t, std::uintptr_t, void*) {
  if (code == HOSTNOTIFY_WAKE && g_window) PostMessageW(g_window, kWakeMessage, 0, 0);
  return 1;
}

LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kWakeMessage) {
    Env_DispatchEvents(Env_Current());
    return 0;
  }
  if (m == WM_TIMER && wp == kGuardTimer) {
    KillTimer(h, kGuardTimer);
    if (g_viewer) IHtmlViewer_Stop(g_viewer);
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// Runs the window's messages until `done()` holds.
template <class Done>
void pump_until(Done done) {
  MSG m;
  while (!done() && GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Runs what is queued now: the window's messages and the ring.
void pump_pending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  Env_DispatchEvents(Env_Current());
}

// The data folder the host would use: its "DataDir" setting, or the file system's root.
void fill_data_dir(EnvSettings& s) {
  char dir[260] = {};
  if (Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", dir, sizeof dir) > 0) {
    std::string d = dir;
    if (!d.empty() && d.back() != '\\') d += '\\';
    Helper_AnsiToWide(d.c_str(), -1, s.data_dir, 260);
  }
}

}  // namespace

int run(int argc, char** argv) {
  Options o;
  if (const std::string problem = parse(argc, argv, o); !problem.empty()) return fail(problem);
  std::string page;
  {
    std::ifstream in(o.page, std::ios::binary);
    if (!in) return fail("cannot read the page '" + o.page + "'");
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto device = platform::current_device();
  if (!device) return fail("cannot open the device");
  if (o.test_face) device->override_setting("fonts", "default_face", "TestFixed");

  Html_RegisterWithParts();
  WNDCLASSW wc{};
  wc.lpfnWndProc = host_proc;
  wc.lpszClassName = u"HtmlViewHost";
  RegisterClassW(&wc);
  g_window = CreateWindowExW(0, u"HtmlViewHost", u"htmlview", WS_VISIBLE, 0, 0, o.width, o.height, nullptr, nullptr,
                             nullptr, nullptr);
  if (!g_window) return fail("cannot make the host window");
  EnvSettings s{};
  s.screen_width = std::max(o.width, o.height);
  s.screen_height = std::max(o.width, o.height);
  s.notify = host_notify;
  s.host_window = g_window;
  Host_FillBuiltInPackages(&s);
  fill_data_dir(s);
  EnvContext* env = Env_Create(&s);
  if (!env || !env->shell || !env->display) {
    DestroyWindow(g_window);
    return fail("cannot make the environment");
  }
  void* made = nullptr;
  if (IShell_CreateInstance(env->shell, CLSID_HTMLVIEWER, &made) != NAV_SUCCESS || !made) {
    Env_Destroy(env);
    DestroyWindow(g_window);
    return fail("cannot make a viewer");
  }
  g_viewer = static_cast<IHtmlViewer*>(made);
  Owner owner;
  IHtmlViewer_SetNotifyFn(g_viewer, Owner::notify, &owner);
  IHtmlViewer_SetOption(g_viewer, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(o.base.c_str()));
  NavRect rect{0, 0, static_cast<std::int16_t>(o.width), static_cast<std::int16_t>(o.height)};
  IHtmlViewer_SetRect(g_viewer, &rect);
  SetTimer(g_window, kGuardTimer, kGuardMs, nullptr);
  IHtmlViewer_SetData(g_viewer, page.data(), static_cast<std::int32_t>(page.size()));
  pump_until([&] { return owner.loaded > 0; });

  for (const Key& k : o.keys) {
    switch (k.kind) {
      case Key::Kind::Key: IHtmlViewer_HandleEvent(g_viewer, EVT_KEY, k.code, 0); break;
      case Key::Kind::Pen: {
        const auto point = static_cast<std::uint32_t>(static_cast<std::uint16_t>(k.x)) << 16 |
                           static_cast<std::uint16_t>(k.y);
        IHtmlViewer_HandleEvent(g_viewer, EVT_PEN_DOWN, 0, point);
        IHtmlViewer_HandleEvent(g_viewer, EVT_PEN_UP, 0, point);
        break;
      }
      case Key::Kind::Rotate:
        std::swap(rect.dx, rect.dy);
        IHtmlViewer_SetRect(g_viewer, &rect);
        break;
    }
    pump_pending();
  }
  KillTimer(g_window, kGuardTimer);

  int code = 0;
  if (!o.out.empty()) {
    // The view's rectangle of the back buffer (which is large enough for both orientations).
    HDC dc = CreateCompatibleDC(env->dc.memory);
    HBITMAP picture = CreateCompatibleBitmap(env->dc.memory, rect.dx, rect.dy);
    HGDIOBJ old = SelectObject(dc, picture);
    BitBlt(dc, 0, 0, rect.dx, rect.dy, env->dc.memory, rect.x, rect.y, SRCCOPY);
    SelectObject(dc, old);
    DeleteDC(dc);
    if (!platform::write_png(picture, o.out)) code = fail("cannot write '" + o.out + "'");
    DeleteObject(picture);
  }
  IHtmlViewer_Release(g_viewer);
  g_viewer = nullptr;
  Env_Destroy(env);
  DestroyWindow(g_window);
  g_window = nullptr;
  return code;
}

}  // namespace htmlview
