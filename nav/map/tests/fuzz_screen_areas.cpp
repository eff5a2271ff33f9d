// The busy indicator's arrangement over arbitrary texts: the input, split at its first two line
// feeds, becomes strings 1601, 1650 and 1651 of a "mviewer.bar" in the data folder, read as the
// applet's indicator set-up reads them; the three images are then laid out for screens from 0 to
// 800 pixels wide and the indicator shown and stopped once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "nav/applet/core/tests/doubles.h"
#include "nav/map/map.h"  // the session record, before the applet record's helpers
#include "nav/applet/core/tests/fuzz_app.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/applet/tests/mviewer_package.h"

namespace {

MViewerApp* made() {
  static MViewerApp* app = [] {
    EnvContext* env = AppletFuzz_Env();
    MViewerApp* a = env ? FuzzApp_New(env, nullptr) : nullptr;
    if (!a) return static_cast<MViewerApp*>(nullptr);
    a->areas = static_cast<ScreenAreas*>(Helper_Malloc(sizeof(ScreenAreas)));
    if (!a->areas) return static_cast<MViewerApp*>(nullptr);
    Record_SetOwner(a->areas, a);
    return a;
  }();
  return app;
}

std::string line(const std::string& text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  std::string out = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? text.size() : end + 1;
  return out.substr(0, 200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = made();
  const char* root = std::getenv("DEVICE_ROOT");
  if (!app || !root) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  const std::string frame = line(text, at), layout = line(text, at), areas = line(text, at);
  const auto package = navtest::changed_mviewer({{1601, frame}, {1650, layout}, {1651, areas}});
  {
    std::ofstream out(std::filesystem::path(root) / "fs" / "Nav" / "mviewer.bar", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  }
  if (!Applet_LoadStartImages(app)) return 0;
  ScreenAreas* a = app->areas;
  if (a->busyFrameWidth == 0) __builtin_trap();  // a missing or 0 width keeps 110
  for (int width = 0; width <= 800; width += 7)
    for (int kind = 0; kind <= 4; ++kind) ScreenAreas_LayoutFor(app, kind, width, 320);
  app->busyShown = 0;
  Applet_ShowBusyIndicator(app, 3);
  Applet_HideBusyIndicator(app);
  if (a->frameTimerOn) __builtin_trap();
  coretest::reset();
  return 0;
}
