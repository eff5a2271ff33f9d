// The viewer object driven by outside input: a page, a script of events and the answers to its
// picture requests, all from the fuzzer's bytes. A scripted web object (option 0x31003) answers
// each request; the ring is drained after every event.
//
// Input: page length (16-bit little-endian) and the page; the event count (one byte) and three
// bytes per event (kind, a, b); then picture answers until the input ends: status selector,
// content-type selector, the declared length (32-bit little-endian), body length (one byte)
// and the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

#include "nav/draw/draw.h"
#include "nav/env/applet.h"
#include "nav/env/class_ids.h"
#include "nav/env/env.h"
#include "nav/html/html_form.h"
#include "nav/html/html_viewer.h"
#include "nav/html/tests/scripted_web.h"
#include "nav/services/controls.h"
#include "nav/services/services.h"
#include "nav/shell/shell.h"
#include "nav/web/web.h"
#include "platform/api/user.h"
#include "platform/device/device.h"

namespace {

// Kept at file scope because mkdtemp writes the real name into it and remove_device reads that
// name again when the process exits.
char device_root[] = "/tmp/html-viewer-XXXXXX";

void remove_device() {
  // With an error code the removal reports failure instead of throwing during exit.
  std::error_code ignored;
  std::filesystem::remove_all(device_root, ignored);
}

LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// Every early return leaves the viewer null, and the target then gives up on each input before
// reading a byte of it.
struct Setup {
  EnvContext* env = nullptr;
  IHtmlViewer* viewer = nullptr;
  Setup() {
    const char* root = mkdtemp(device_root);
    if (!root) return;
    std::atexit(remove_device);
    setenv("DEVICE_ROOT", root, 1);
    std::filesystem::create_directories(std::filesystem::path(root) / "fs" / "Nav");
    if (auto device = platform::current_device()) device->override_setting("fonts", "default_face", "TestFixed");
    Html_RegisterWithParts();
    WNDCLASSW wc{};
    wc.lpfnWndProc = host_proc;
    wc.lpszClassName = u"HtmlViewerFuzzHost";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, u"HtmlViewerFuzzHost", u"fuzz", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                  nullptr, nullptr);
    EnvSettings s{};
    s.screen_width = 320;
    s.screen_height = 320;
    s.host_window = window;
    const char16_t* dir = u"\\Nav\\";
    // The terminator is not copied; the array already ends in zeros because s is
    // value-initialised.
    for (int i = 0; dir[i]; ++i) s.data_dir[i] = dir[i];
    env = Env_Create(&s);
    if (!env || !env->shell) return;
    void* made = nullptr;
    if (IShell_CreateInstance(env->shell, CLSID_HTMLVIEWER, &made) == NAV_SUCCESS) viewer = static_cast<IHtmlViewer*>(made);
    if (viewer) {
      const char* base = "http://pages.example/dir/index.html";
      IHtmlViewer_SetOption(viewer, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base));
      IHtmlViewer_SetNotifyFn(viewer, [](void*, HtmlNotify*) {}, nullptr);
      IHtmlViewer_SetProperties(viewer, HTML_PROP_SCROLL_BAR);
    }
  }
};

struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  // Past the end this yields 0 and moves nothing, so a short input reads as if it were padded with
  // zero bytes.
  std::uint32_t u8() { return left ? (--left, *p++) : 0; }
  std::uint32_t u16() { return u8() | u8() << 8; }
  std::uint32_t u32() { return u16() | u16() << 16; }
};

constexpr std::uint16_t kKeys[] = {KEY_UP,  KEY_DOWN,  KEY_LEFT,  KEY_RIGHT, KEY_SELECT, KEY_CLR,
                                   KEY_0,   KEY_5,     KEY_STAR,  KEY_POUND, KEY_SOFT1,  KEY_SOFT2};
constexpr NavRect kRects[] = {{0, 0, 240, 320}, {0, 0, 320, 240}, {0, 0, 0, 0}, {0, 20, 176, 200}};
const char* const kTypes[] = {"image/png", "image/bmp", "", "image/gif", "image/jpeg", "text/html"};

// One dispatch runs what is queued and what that queues in turn.
void drain(EnvContext* env) { Env_DispatchEvents(env); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made once and never deleted: all inputs share one viewer, which is why each run has to end
  // with a reset and a drain.
  static Setup* setup = new Setup;
  if (!setup->viewer) return 0;
  IHtmlViewer* v = setup->viewer;
  Reader in{data, size};
  // std::min takes in.left by reference, so it compares with what remains after u16() has taken
  // its bytes. With 5 bytes of input the page gets at most 3.
  const std::size_t page_length = std::min<std::size_t>(in.u16(), in.left);
  const std::string page(reinterpret_cast<const char*>(in.p), page_length);
  in.p += page_length;
  in.left -= page_length;
  const std::uint32_t events = in.u8();
  const std::uint8_t* script = in.p;
  // At most 255 events, or 765 bytes. A cut-off input may end inside an event, whose absent a and
  // b then count as 0 in the loop below.
  const std::size_t script_bytes = std::min<std::size_t>(events * 3u, in.left);
  in.p += script_bytes;
  in.left -= script_bytes;

  htmltest::ScriptedWeb* web = htmltest::ScriptedWeb_New(Env_GetShell(setup->env));
  // Each turn takes at least the status byte, so the loop ends. Fields beyond the end of the input
  // read as 0.
  while (in.left > 0) {
    htmltest::Answer a;
    const std::uint32_t status = in.u8() % 4;
    // Selectors 0 and 3 both answer 200; 3 also multiplies the body length by 16, so a body can
    // reach 255 * 16 = 4080 bytes.
    a.status = status == 0 ? 200 : status == 1 ? 404 : status == 2 ? 0 : 200;
    a.content_type = kTypes[in.u8() % 6];
    // Taken independently of the body, so the declared length may be far above or below the bytes
    // that follow.
    a.length = in.u32();
    const std::size_t body = std::min<std::size_t>(in.u8() * (status == 3 ? 16u : 1u), in.left);
    a.body.assign(reinterpret_cast<const char*>(in.p), body);
    in.p += body;
    in.left -= body;
    htmltest::ScriptedWeb_Add(web, a);
  }
  // Set before the page, so that the page's picture requests find this input's answers.
  IHtmlViewer_SetOption(v, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(htmltest::ScriptedWeb_Web(web)));
  IHtmlViewer_SetRect(v, &kRects[0]);
  IHtmlViewer_SetData(v, page.data(), static_cast<std::int32_t>(page.size()));
  drain(setup->env);
  for (std::size_t i = 0; i < script_bytes; i += 3) {
    const std::uint8_t kind = script[i] % 6, a = i + 1 < script_bytes ? script[i + 1] : 0,
                       b = i + 2 < script_bytes ? script[i + 2] : 0;
    // The high half is a, 0 to 255; the low half is b scaled to the view's height, at most 255 * 5
    // / 4 = 318. For a = 100 and b = 200 the halves are 100 and 250.
    const std::uint32_t point = static_cast<std::uint32_t>(a) << 16 | static_cast<std::uint32_t>(b) * 5 / 4;
    switch (kind) {
      case 0: IHtmlViewer_HandleEvent(v, EVT_KEY, kKeys[a % 12], 0); break;
      case 1: IHtmlViewer_HandleEvent(v, EVT_KEY_RELEASE, kKeys[a % 12], 0); break;
      case 2: IHtmlViewer_HandleEvent(v, EVT_PEN_DOWN, 0, point); break;
      case 3: IHtmlViewer_HandleEvent(v, EVT_PEN_MOVE, 0, point); break;
      // One of the four rectangles is empty, so the view can shrink to nothing in the middle of a
      // script and grow again.
      case 4: IHtmlViewer_SetRect(v, &kRects[a % 4]); break;
      default: IHtmlViewer_HandleEvent(v, HTML_EVT_SOFTKEY, a % 3, 0); break;
    }
    drain(setup->env);
  }
  // The next input starts from an empty view.
  IHtmlViewer_Reset(v);
  // The viewer outlives this web object, so the option is cleared before the reference is
  // released.
  IHtmlViewer_SetOption(v, HTMLOPT_WEB, 0);
  IWeb* scripted = htmltest::ScriptedWeb_Web(web);
  scripted->ops->Release(scripted);
  // Runs what is still queued now, so that no event of this input is dispatched during the next
  // one.
  drain(setup->env);
  return 0;
}
