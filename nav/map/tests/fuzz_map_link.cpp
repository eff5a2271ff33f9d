// Map links and guidance commands over arbitrary bytes: the input is used whole as the parameters
// of a "device:mapone?" link (parsed and opened in a viewer without a web interface, so nothing is
// requested) and as the command of a guidance start on the marks and lines it placed. The parts
// of the map screens not built yet are the recording stand-ins.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "nav/applet/core/tests/doubles.h"
#include "nav/map/tests/fuzz_map_app.h"
#include "nav/mapviewer/mviewer.h"

namespace {

bool terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = FuzzMapApp();
  if (!app) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string link = "device:mapone?" + std::string(text.c_str());
  MapOneParams params;
  MapOne_ParseParams(app, link.c_str(), &params);
  if (params.iconCount < 0 || params.iconCount > 20 || params.routeCount < 0 || params.routeCount > 5) __builtin_trap();
  if (!terminated(params.server, sizeof params.server)) __builtin_trap();
  for (const auto& icon : params.icons)
    if (!terminated(icon, sizeof icon)) __builtin_trap();
  for (const auto& route : params.routes)
    if (!terminated(route, sizeof route)) __builtin_trap();
  app->screenMode = MODE_MAP;
  MapOne_Open(app, &params);
  MapSession* s = app->map;
  if (!terminated(s->forwardUrl, sizeof s->forwardUrl) || !terminated(s->vicsStamp, sizeof s->vicsStamp)) __builtin_trap();
  if (IMViewer_State(s->viewer)->markCount > nav::viewer::kMaxMarks) __builtin_trap();
  Guide_Start(app, text.c_str());
  if (s->routeLine > 4) __builtin_trap();
  coretest::reset();
  return 0;
}
