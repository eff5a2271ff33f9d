// Launcher and popup pages on outside input, on the fake clock. The input is
//   byte 0      '1' (any odd byte): a popup page; otherwise a launcher page
//   byte 1      the script's length (modulo 33)
//   script      keys, taps and clock steps, one op a byte (two more bytes for a tap)
//   11 bytes    a state text, given as it is and as "@lid=" with its first five bytes and "@"
//   the rest    the page
// Every menu picture the page names loads (an unknown address gets a 24 x 16 picture).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "nav/applet/markup/tests/picture_web.h"
#include "nav/applet/markup/zvjpopup.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/env/applet.h"
#include "nav/env/env.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"
#include "platform/api/user.h"
#include "platform/base/clock.h"

namespace {

// Feeds a page, a script of events and state texts cut from the input to one of two long-lived
// objects, the launcher control or the popup. One Setup is made on the first run and kept, so the
// environment, the clock and both objects carry over from input to input. Pictures come from the
// PictureWeb, and time moves only through advance(), which also runs the window messages. Results
// are not compared: an input counts as bad only if the run crashes, hangs or trips a checker.
LRESULT plain_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// The constructor returns early when a step fails, leaving control or popup null; the entry point
// tests both before each run.
struct Setup {
  std::shared_ptr<platform::FakeClock> clock = std::make_shared<platform::FakeClock>();
  EnvContext* env = nullptr;
  IWebProxy* proxy = nullptr;
  markuptest::PictureWeb web;
  IHtmlViewer3* control = nullptr;
  IPopup* popup = nullptr;
  Setup() {
    // Set before the environment and controls are made, so that they start on the fake time.
    platform::set_clock(clock);
    Html_RegisterWithParts();
    env = AppletFuzz_Env();
    if (!env) return;
    // A host window, whose messages run the shell's timers.
    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = u"LauncherFuzzHost";
    RegisterClassW(&wc);
    env->host_window = CreateWindowExW(0, u"LauncherFuzzHost", u"fuzz", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                       nullptr, nullptr);
    if (WebProxy_New(0, env->shell, Env_GetModule(env), &proxy) != NAV_SUCCESS) return;
    web.proxy = proxy;
    web.fallback = markuptest::solid_bmp(24, 16, markuptest::kBlue);
    web.answers.emplace_back("n.bmp", markuptest::solid_bmp(40, 20, markuptest::kBlue));
    web.answers.emplace_back("d.bmp", markuptest::solid_bmp(40, 20, markuptest::kRed));
    web.answers.emplace_back("w.bmp", markuptest::solid_bmp(240, 8, markuptest::kGreen));
    web.answers.emplace_back("t.bmp", markuptest::solid_bmp(4, 400, markuptest::kGreen));
    if (IHtmlViewer3_New(env->shell, Env_GetModule(env), &control) != NAV_SUCCESS) return;
    if (IPopup_New(env->shell, Env_GetModule(env), &popup) != NAV_SUCCESS) return;
    const char* base = "http://pages.example/dir/index.html";
    // Each lambda has its own type; the + turns both into the same plain function pointer, so one
    // list can hold them. The web goes through IWeb* first because the option carries a bare
    // integer, which keeps no type to adjust the address by.
    for (auto set : {+[](Setup* s, std::uint32_t id, std::uintptr_t v) { IHtmlViewer3_SetOption(s->control, id, v); },
                     +[](Setup* s, std::uint32_t id, std::uintptr_t v) { IPopup_SetOption(s->popup, id, v); }}) {
      set(this, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base));
      set(this, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(static_cast<IWeb*>(&web)));
    }
    IHtmlViewer3_SetNotifyFn(control, [](void*, HtmlNotify*) {}, nullptr);
    IPopup_SetNotifyFn(popup, [](void*, HtmlNotify*) {}, nullptr);
    const NavRect rect{0, 0, 240, 320};
    IHtmlViewer3_SetRect(control, &rect);
    const NavRect box{10, 10, 220, 300};
    IPopup_SetRect(popup, &box);
  }
  // Moves in steps of 5 ms, rounding up (12 gives 15), and empties the message queue after each,
  // so that timers run near their due time and not all after one jump.
  void advance(std::int64_t ms) {
    for (std::int64_t done = 0; done < ms; done += 5) {
      clock->advance(5);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
  }
};

constexpr std::uint16_t kKeys[] = {KEY_UP,    KEY_DOWN,  KEY_LEFT,  KEY_RIGHT, KEY_SELECT, KEY_CLR, KEY_SOFT1,
                                   KEY_SOFT2, KEY_SOFT3, KEY_SOFT4, KEY_0,     KEY_1,      KEY_2,   KEY_3,
                                   KEY_4,     KEY_5,     KEY_6,     KEY_7,     KEY_8,      KEY_9,   KEY_STAR,
                                   KEY_POUND};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup;
  if (!setup->control || !setup->popup || size < 2) return 0;
  const bool popup = data[0] & 1;
  std::size_t at = 2;
  const std::size_t script_length = data[1] % 33;
  const std::size_t script_at = at;
  // Keeps the script inside the input: with size 5 and a script length of 10, at becomes 5, the
  // script has 3 bytes, and the state and page are empty.
  at = at + script_length < size ? at + script_length : size;
  const std::size_t script_end = at;
  // One byte more than is ever copied, so the text stays zero-terminated.
  char state[12] = {};
  const std::size_t state_length = size - at < 11 ? size - at : 11;
  std::memcpy(state, data + at, state_length);
  at += state_length;
  char lid[12] = "@lid=";
  // The state's bytes fill places 5 to 9, between "@lid=" and the '@' at 10. A zero among them
  // ends the text early, without its closing '@'.
  std::memcpy(lid + 5, state, 5);
  lid[10] = '@';
  // The page in a block of its own, so that a read past its end is seen.
  const std::size_t page_length = size - at;
  auto* page = static_cast<char*>(std::malloc(page_length + 1));
  std::memcpy(page, data + at, page_length);
  page[page_length] = '\0';

  IHtmlViewer3* c = setup->control;
  IPopup* p = setup->popup;
  if (popup)
    IPopup_SetData(p, page, -1);
  else
    IHtmlViewer3_SetData(c, page, -1);
  auto handle = [&](std::uint16_t event, std::uint16_t key, std::uint32_t where) {
    if (popup)
      IPopup_HandleEvent(p, event, key, where);
    else
      IHtmlViewer3_HandleEvent(c, event, key, where);
  };
  for (std::size_t i = script_at; i < script_end; ++i) {
    const std::uint8_t op = data[i];
    switch (op % 4) {
      // Op 20 gives 20 / 4 = 5, KEY_CLR. Reordering kKeys changes what stored inputs do.
      case 0: handle(EVT_KEY, kKeys[(op / 4) % (sizeof kKeys / sizeof kKeys[0])], 0); break;
      case 1: {
        // Scales a byte to the 240 x 320 screen: 128 gives x 120 or y 160. A tap cut off by the
        // script's end takes 0 for what is missing.
        const std::uint32_t x = i + 1 < script_end ? data[i + 1] * 240u / 256 : 0;
        const std::uint32_t y = i + 2 < script_end ? data[i + 2] * 320u / 256 : 0;
        i += 2;
        handle(EVT_PEN_DOWN, 0, x << 16 | y);
        break;
      }
      // From 5 ms for op 2 to 320 ms for op 254.
      case 2: setup->advance((op / 4 + 1) * 5); break;
      default:
        if (popup) {
          IPopup_RestoreState(p, lid);
          IPopup_Redraw(p);
        } else {
          IHtmlViewer3_RestoreState(c, lid);
          IHtmlViewer3_Redraw(c);
        }
        break;
    }
  }
  char saved[64];
  if (popup) {
    IPopup_RestoreState(p, state);
    setup->advance(200);
    IPopup_SaveState(p, saved, sizeof saved);
    IPopup_Close(p);
  } else {
    IHtmlViewer3_RestoreState(c, state);
    IHtmlViewer3_RestoreState(c, lid);
    IHtmlViewer3_SaveState(c, saved, sizeof saved);
    // Saves again with only 16 bytes offered, to try a state text longer than its room.
    IHtmlViewer3_SaveState(c, saved, 16);
    setup->advance(700);
  }
  // Runs the environment's events while the page block still exists and before the next input
  // reuses the same objects.
  Env_DispatchEvents(setup->env);
  std::free(page);
  return 0;
}
