/*
 * Turns command arguments into view options, loads a page, builds a window with an environment on
 * it, and feeds both from a message loop. A wake from the environment travels as a posted message
 * to the window procedure, which then runs the environment's events. The window procedure and the
 * notify callback are plain functions, so they share state with the host object through two
 * globals, and a second live host would overwrite it. Opening has to succeed before pumping, keys
 * or pictures, which use the window and environment without checking them.
 */
#include "tools/htmlview/view_host.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/host/packages.h"
#include "nav/html/html_viewer.h"
#include "platform/api/gdi.h"
#include "platform/api/registry.h"
#include "platform/device/device.h"
#include "platform/gdi/png.h"

namespace htmlview {
namespace {

constexpr UINT kWakeMessage = WM_USER + 1;
// The environment's timers take the ids 1 to ENV_TIMER_SLOTS of the same window.
constexpr UINT_PTR kGuardTimer = ENV_TIMER_SLOTS + 1;
constexpr UINT kGuardMs = 60000;  // loading that has not ended by then is stopped

HWND g_window = nullptr;
// Set by host_proc when the guard timer arrives; pump_until reads and clears it after each
// dispatched message.
bool g_guard_fired = false;

int host_notify(std::uint32_t code, std::uint32_t, std::uintptr_t, void*) {
  // Posting returns at once, so the events run later from the message loop and not inside the
  // environment's own call.
  if (code == HOSTNOTIFY_WAKE && g_window) PostMessageW(g_window, kWakeMessage, 0, 0);
  return 1;
}

LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kWakeMessage) {
    Env_DispatchEvents(Env_Current());
    return 0;
  }
  if (m == WM_TIMER && wp == kGuardTimer) {
    // A window timer repeats until it is killed, so this makes the guard fire once per SetTimer.
    KillTimer(h, kGuardTimer);
    g_guard_fired = true;
    return 0;
  }
  return DefWindowProcW(h, m, wp, lp);
}

// The data folder the host would use: its "DataDir" setting, or the file system's root.
void fill_data_dir(EnvSettings& s) {
  char dir[260] = {};
  // Without a stored value the folder keeps the zeros that open() gave the settings.
  if (Host_ReadRegString(HKEY_CURRENT_USER, kHostRegistryKey, u"DataDir", dir, sizeof dir) > 0) {
    std::string d = dir;
    if (!d.empty() && d.back() != '\\') d += '\\';
    Helper_AnsiToWide(d.c_str(), -1, s.data_dir, 260);
  }
}

}  // namespace

int fail(const std::string& problem) {
  std::fprintf(stderr, "htmlview: %s\n", problem.c_str());
  return 2;
}

std::string parse_view_options(int argc, char** argv, const char* command, bool base_required, ViewOptions& o) {
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    const bool valued = a == "--width" || a == "--height" || a == "--base" || a == "--keys" || a == "--out";
    // Checked before any branch runs, so each ++i below has an argument to land on.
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
  if (o.page.empty()) return std::string(command) + " needs a PAGE";
  if (base_required && o.base.empty()) return std::string(command) + " needs --base";
  return {};
}

std::string ViewHost::open(const ViewOptions& o, std::string& page) {
  {
    std::ifstream in(o.page, std::ios::binary);
    if (!in) return "cannot read the page '" + o.page + "'";
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto device = platform::current_device();
  if (!device) return "cannot open the device";
  if (o.test_face) device->override_setting("fonts", "default_face", "TestFixed");

  Html_RegisterWithParts();
  WNDCLASSW wc{};
  wc.lpfnWndProc = host_proc;
  wc.lpszClassName = u"HtmlViewHost";
  RegisterClassW(&wc);
  window_ = CreateWindowExW(0, u"HtmlViewHost", u"htmlview", WS_VISIBLE, 0, 0, o.width, o.height, nullptr, nullptr,
                            nullptr, nullptr);
  if (!window_) return "cannot make the host window";
  // Set before Env_Create, so that a wake sent during creation already has a window to go to.
  g_window = window_;
  EnvSettings s{};
  // Both sides take the longer one: 240 x 320 gives a 320 x 320 screen, which still holds the view
  // after a rotation to 320 x 240.
  s.screen_width = std::max(o.width, o.height);
  s.screen_height = std::max(o.width, o.height);
  s.notify = host_notify;
  s.host_window = window_;
  Host_FillBuiltInPackages(&s);
  fill_data_dir(s);
  env_ = Env_Create(&s);
  // An environment lacking a shell or display stays in env_, so the destructor still destroys it.
  if (!env_ || !env_->shell || !env_->display) return "cannot make the environment";
  return {};
}

ViewHost::~ViewHost() {
  // The environment goes first, because it was given this window as its host and keeps its timers
  // there.
  if (env_) Env_Destroy(env_);
  if (window_) DestroyWindow(window_);
  g_window = nullptr;
}

void ViewHost::pump_until(const std::function<bool()>& done, const std::function<void()>& on_guard) {
  g_guard_fired = false;
  SetTimer(window_, kGuardTimer, kGuardMs, nullptr);
  MSG m;
  // done() is tested before waiting, so a condition that already holds returns without blocking.
  // GetMessageW gives 0 for a quit message and -1 for an error, and both end the loop.
  while (!done() && GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
    if (g_guard_fired) {
      g_guard_fired = false;
      on_guard();
      // Runs what on_guard queued, once; the loop then ends whatever done() says, so a caller that
      // needs the outcome tests it again.
      pump_pending();
      break;
    }
  }
  KillTimer(window_, kGuardTimer);
}

void ViewHost::pump_pending() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  // Runs the ring even when no wake message was queued. Window messages posted by these events
  // wait for the next pump.
  Env_DispatchEvents(env_);
}

void ViewHost::apply_keys(const std::vector<Key>& keys, NavRect& rect,
                          const std::function<void(std::uint16_t, std::uint16_t, std::uint32_t)>& handle,
                          const std::function<void(const NavRect&)>& set_rect, const std::function<void()>& after_key) {
  for (const Key& k : keys) {
    switch (k.kind) {
      case Key::Kind::Key: handle(EVT_KEY, k.code, 0); break;
      case Key::Kind::Pen: {
        // x goes in the high half and y in the low half: 10,20 becomes 0x000A0014. The 16-bit
        // casts keep a negative y from spreading its sign bits over x.
        const auto point = static_cast<std::uint32_t>(static_cast<std::uint16_t>(k.x)) << 16 |
                           static_cast<std::uint16_t>(k.y);
        handle(EVT_PEN_DOWN, 0, point);
        handle(EVT_PEN_UP, 0, point);
        break;
      }
      case Key::Kind::Rotate:
        // rect belongs to the caller, so the swap lasts: a second rotation brings back the first
        // shape. x and y stay as they are.
        std::swap(rect.dx, rect.dy);
        set_rect(rect);
        break;
    }
    // Pumped before after_key, so that the callback sees the effects of this key.
    pump_pending();
    if (after_key) after_key();
  }
}

std::string ViewHost::write_picture(const NavRect& rect, const std::string& out) {
  // The rectangle of the back buffer (which is large enough for both orientations).
  HDC dc = CreateCompatibleDC(env_->dc.memory);
  // Made compatible with the back buffer's context, since a fresh memory context holds a
  // monochrome bitmap and would yield another one.
  HBITMAP picture = CreateCompatibleBitmap(env_->dc.memory, rect.dx, rect.dy);
  HGDIOBJ old = SelectObject(dc, picture);
  BitBlt(dc, 0, 0, rect.dx, rect.dy, env_->dc.memory, rect.x, rect.y, SRCCOPY);
  // The picture has to be out of the context before it is written and deleted.
  SelectObject(dc, old);
  DeleteDC(dc);
  const bool written = static_cast<bool>(platform::write_png(picture, out));
  DeleteObject(picture);
  return written ? std::string() : "cannot write '" + out + "'";
}

}  // namespace htmlview
