// Rewrites the viewer's stores in the data folder "\Nav\" of the device, for the crash tests of
// the viewer's stores.
//   palette_saver write      one write of "palette.db" with stamp "B000000000", answering "stored"
//   palette_saver reply URL  a viewer with the environment's web interface asks the map server at
//                            URL for its viewer data again and handles the reply (the town's
//                            palette, icon sheet and shield sheet: its three stores rewritten),
//                            answering "stored"
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "nav/applet/tests/saver_env.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/mapviewer/testdata/palette_builder.h"
#include "nav/mapviewer/testdata/town_builder.h"
#include "nav/mapviewer/viewer_data.h"
#include "nav/mapviewer/viewer_state.h"
#include "nav/web/web_transport.h"
#include "platform/api/user.h"
#include "platform/win/window_state.h"

namespace {

// The wakes of the environment's ring, as a host's main window counts them.
struct Wakes {
  std::mutex lock;
  std::condition_variable cv;
  int count = 0;
};

int on_host_note(std::uint32_t code, std::uint32_t, std::uintptr_t, void* data) {
  auto* w = static_cast<Wakes*>(data);
  if (code == HOSTNOTIFY_WAKE) {
    std::lock_guard g(w->lock);
    ++w->count;
    w->cv.notify_all();
  }
  return 1;
}

LRESULT host_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// The saver environment on a host window (the viewer's request arms its time-out there), its
// ring waking `wakes` (the web interface answers through the ring).
EnvContext* create_fetching_env(Wakes* wakes, HWND* window) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = host_proc;
  wc.lpszClassName = u"PaletteSaverHost";
  RegisterClassW(&wc);
  *window = CreateWindowExW(0, u"PaletteSaverHost", u"saver", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                            nullptr);
  if (!*window) return nullptr;
  return savertest::create_env(on_host_note, wakes, *window);
}

// Runs the window's messages and the ring until the viewer's download ends; false after a real-time guard.
bool wait_for_download(EnvContext* env, Wakes* wakes, IMViewer* viewer) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    int seen;
    {
      std::lock_guard g(wakes->lock);
      seen = wakes->count;
    }
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Env_DispatchEvents(env);
    if (!IMViewer_State(viewer)->downloading) return true;
    std::unique_lock lock(wakes->lock);
    if (!wakes->cv.wait_until(lock, guard, [&] { return wakes->count != seen; }))
      return !IMViewer_State(viewer)->downloading;
  }
}

// The viewer asks the map server at `url` for its viewer data again, as the map screen's
// reload does, and takes the reply: 0 when the town's palette, icon and shield sheets came.
int fetch_reply(EnvContext* env, Wakes* wakes, const char* url) {
  IMViewer* viewer = nullptr;
  if (IMViewer_Create(Env_GetShell(env), Env_GetModule(env), &viewer) != 0) return 3;
  const IMViewerOps* ops = IMViewer_Ops(viewer);
  ops->SetWeb(viewer, env->web, 30000);
  ops->SetServerUrl(viewer, url);
  int failed = 1;
  if (ops->ReloadViewerData(viewer, 1) == 1 && wait_for_download(env, wakes, viewer)) {
    const nav::viewer::ViewerState* s = IMViewer_State(viewer);
    if (std::strcmp(s->dataStamp, nav::viewer::testdata::kTownStamp) == 0 && s->iconImage && s->shieldImage) failed = 0;
  }
  IMViewer_Release(viewer);
  if (!Http_WaitForWorkers(20000)) failed = 1;
  Env_DispatchEvents(env);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool write = std::strcmp(argv[1], "write") == 0, reply = std::strcmp(argv[1], "reply") == 0 && argc == 3;
  if (!write && !reply) return 2;
  Wakes wakes;
  HWND window = nullptr;
  EnvContext* env = write ? savertest::create_env() : create_fetching_env(&wakes, &window);
  if (!env) return 3;
  int failed = 0;
  if (write) {
    nav::viewer::testdata::PaletteDescription d;
    d.stamp = "B000000000";
    const auto palette = nav::viewer::testdata::BuildPalette(d);
    failed = nav::viewer::Store_Write(Env_GetShell(env), Env_GetModule(env), "default.vlf", "palette.db",
                                      palette.data(), static_cast<std::uint32_t>(palette.size()));
  } else {
    failed = fetch_reply(env, &wakes, argv[2]);
  }
  if (!failed) std::printf("stored\n");
  std::fflush(stdout);
  Env_Destroy(env);
  Env_ClearClasses();
  if (window) DestroyWindow(window);
  platform::win::end_thread(GetCurrentThreadId());
  return failed ? 1 : 0;
}
