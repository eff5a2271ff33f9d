// A viewer whose shell runs timers on the fake clock (a host window on this thread), a scripted
// web interface that logs every request's address, and a recorder of the viewer's notifications.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "nav/applet/web/tests/scripted_web.h"
#include "nav/env/env.h"
#include "nav/mapviewer/mapdata.h"
#include "nav/mapviewer/mesh_key.h"
#include "nav/mapviewer/tests/mviewer_fixture.h"
#include "nav/mapviewer/testdata/mesh_builder.h"
#include "nav/mapviewer/testdata/reply_builder.h"
#include "platform/api/user.h"
#include "platform/testing/temp_device.h"
#include "platform/win/window_state.h"

namespace nav::viewer::test {

// A cell record of one road across the cell.
inline std::vector<std::uint8_t> cell_record() {
  testdata::MeshDescription d;
  testdata::ShapeElement road;
  road.code = 0x01010000;
  road.polylines = {{{10, 10}, {200, 200}}};
  d.shapes = {road};
  return testdata::BuildMeshRecord(d);
}

inline LRESULT download_window_proc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, m, wp, lp); }

// The scripted web with the variadic entry the viewer calls and a log of the addresses asked.
struct LoggingWeb : scripted::ScriptedWeb {
  std::vector<std::string> urls;
  using VFn = void (*)(IWeb*, IWebResponse**, EnvCallback*, const char*, const WebOpt*);
  VFn scripted_v = nullptr;

  explicit LoggingWeb(IShell* shell) : ScriptedWeb(shell) {
    scripted_v = table.GetResponseV;
    table.GetResponse = &LoggingWeb::get_response;
    table.GetResponseV = [](IWeb* w, IWebResponse** out, EnvCallback* cb, const char* url, const WebOpt* options) {
      auto* self = static_cast<LoggingWeb*>(ScriptedWeb::of(w));
      self->urls.push_back(url ? url : "");
      self->scripted_v(w, out, cb, url, options);
    };
  }
  static void get_response(IWeb* w, IWebResponse** out, EnvCallback* cb, const char* url, ...) {
    va_list args;
    va_start(args, url);
    const std::vector<WebOpt> options = Web_CollectOptions(args);
    va_end(args);
    NavOps<IWebOpsTable>(w)->GetResponseV(w, out, cb, url, options.data());
  }
};

struct Note {
  std::uint32_t category, code;
  std::uintptr_t param;
  std::string text;  // the message of (32, 64)
  bool operator==(const Note& o) const { return category == o.category && code == o.code && param == o.param; }
};

class DownloadTest : public ViewerTest {
 protected:
  // Near 139.7 E, 35.7 N: national keys have codes there.
  static constexpr std::int32_t kLon = 502920000, kLat = 128520000;
  static constexpr const char* kServer = "http://127.0.0.1:9/map";

  void prepare() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = download_window_proc;
    wc.lpszClassName = u"ViewerDownloadHost";
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"ViewerDownloadHost", u"viewer", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    settings_.host_window = window_;
  }
  void TearDown() override {
    if (viewer_) IMViewer_Release(viewer_);
    viewer_ = nullptr;
    if (env_) Env_DispatchEvents(env_);
    web_.reset();
    ViewerTest::TearDown();
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
    platform::win::end_thread(GetCurrentThreadId());
  }

  // A viewer on good stores, with the scripted web, the server address and a view at class 2.
  IMViewer* ready(const td::PaletteDescription& d = {}) {
    put_stores(d);
    if (!create()) return nullptr;
    web_ = std::make_unique<LoggingWeb>(shell_);
    ops()->SetWeb(viewer_, web_.get(), kRequestTimeoutDefaultMs);
    ops()->SetServerUrl(viewer_, kServer);
    ops()->SetNotify(viewer_, &DownloadTest::on_note, this);
    ops()->SetView(viewer_, kLon, kLat, 2, 100);
    return viewer_;
  }
  MViewerObject* object() { return static_cast<MViewerObject*>(viewer_); }
  MeshKey key_at(std::int32_t lon, std::int32_t lat, int level = 2) {
    MeshKey k{};
    EXPECT_EQ(MeshKey_FromPoint(state(), lat, lon, level, k), 1);
    return k;
  }
  std::string code_of(const MeshKey& k) {
    char code[kMeshCodeSize] = {};
    MeshKey_ToCode(state(), k, code);
    return code;
  }
  // Asks for `keys` as a drawing does (the check centre is the view's centre) and marks the
  // download running when it was sent.
  int request(const std::vector<MeshKey>& keys) {
    ViewerState* s = state();
    s->checkCentreLon = kLon;
    s->checkCentreLat = kLat;
    s->checkScaleClass = 2;
    s->requestCentreLon = kLon + 1000;
    s->requestCentreLat = kLat + 1000;
    s->requestScaleClass = 2;
    s->requestZoom = 150;
    for (std::size_t i = 0; i < keys.size(); ++i) s->missingKeys[i] = keys[i];
    s->missingCount = static_cast<std::int16_t>(keys.size());
    const int sent = MapData_BuildRequest(object(), s->missingKeys, s->missingCount);
    if (sent == 1) s->downloading = 1;
    return sent;
  }
  void dispatch() {
    for (int i = 0; i < 8; ++i) Env_DispatchEvents(env_);
  }
  // Moves the fake clock on, running the timers that fall due and the events they post.
  void advance(std::int64_t ms, std::int64_t step = 250) {
    for (std::int64_t done = 0; done < ms; done += step) {
      fake_.clock().advance(step);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      dispatch();
    }
  }
  // Lets the held body of `web`'s last request go, with `body` in place of the scripted one.
  static void release_body(LoggingWeb& web, const std::string& body) {
    scripted::HeldSource* source = web.last_source;
    ASSERT_NE(source, nullptr);
    source->bytes = body;
    source->position = 0;
    source->hold = false;
    if (EnvCallback* waiting = source->waiting) {
      source->waiting = nullptr;
      IShell_Resume(source->shell, waiting);
    }
  }
  // The download time-out pending in the shell's timers, and for which viewer (null: none).
  void* timeout_owner() const {
    for (EnvTimer* t : env_->timers)
      if (t && t->id != 0 && t->callback == MapData_OnTimeout) return t->data;
    return nullptr;
  }
  static int on_note(std::uint32_t category, std::uint32_t code, std::uintptr_t param, void* data) {
    auto* self = static_cast<DownloadTest*>(data);
    Note n{category, code, param, {}};
    if (category == kNotifyDraw && code == 64 && param) n.text = reinterpret_cast<const char*>(param);
    self->notes_.push_back(n);
    return self->answer_;
  }
  bool noted(std::uint32_t category, std::uint32_t code) const {
    for (const Note& n : notes_)
      if (n.category == category && n.code == code) return true;
    return false;
  }

  platform::test::FakeClockScope fake_;
  HWND window_ = nullptr;
  std::unique_ptr<LoggingWeb> web_;
  std::vector<Note> notes_;
  int answer_ = 1;
};

}  // namespace nav::viewer::test
