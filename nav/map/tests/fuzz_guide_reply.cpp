// Guide-point replies over arbitrary bytes: the input is the reply body as the download received
// it (exactly that many bytes, so a read past them is caught); a reply taken must leave a block
// whose head and tables agree, and guidance then begins over it and follows fixes on, between and
// beside its points, walking the geometry the reply brought.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nav/applet/core/core.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/map/guide_reply.h"
#include "nav/map/tests/fuzz_map_app.h"

namespace {

// Fixes at each guide point, halfway to the next and off to the side, as the fix handler gives
// them to the track and guidance; a reached end of the leg stops guidance.
void follow(MViewerApp* app, std::uint8_t seed) {
  MapSession* s = app->map;
  const unsigned count = guidereply::PointCount(s->guidePoints.gpHead);
  static std::uint32_t time = 1000;
  const std::int32_t side = (seed & 7) * 700 - 2450;  // up to 2,450 beside the road, either way
  int fixes = 0;
  for (unsigned i = guidereply::StartIndex(s->guidePoints.gpHead); i < count && fixes < 24; ++i) {
    const guidereply::GuidePoint p = guidereply::ReadPoint(s->guidePoints.gpPoints + i * guidereply::kPointBytes);
    const guidereply::GuidePoint q =
        i + 1 < count ? guidereply::ReadPoint(s->guidePoints.gpPoints + (i + 1) * guidereply::kPointBytes) : p;
    const std::int32_t at[3][2] = {{p.x, p.y},
                                   {static_cast<std::int32_t>((static_cast<std::int64_t>(p.x) + q.x) / 2),
                                    static_cast<std::int32_t>((static_cast<std::int64_t>(p.y) + q.y) / 2)},
                                   {static_cast<std::int32_t>(static_cast<std::uint32_t>(p.x) + static_cast<std::uint32_t>(side)),
                                    static_cast<std::int32_t>(static_cast<std::uint32_t>(p.y) - static_cast<std::uint32_t>(side))}};
    for (const auto& xy : at) {
      time += 1 + (seed >> 6);
      Track_AddFix(app, xy[0], xy[1], time, 1);
      app->ownLongitude = xy[0];
      app->ownLatitude = xy[1];
      std::int32_t x = 0, y = 0, heading = 0;
      const int status = Guide_Update(app, &x, &y, &heading);
      if (status < 0 || status > 6) __builtin_trap();
      if (status == 5) Guide_Stop(app);
      if (Guide_IsActive(app)) Guide_CheckStage(app);
      const GuidanceState& g = s->guidance;
      if (g.state != 0 && (g.currentPoint >= g.pointCount || g.stage < 0 || g.stage > 5)) __builtin_trap();
      ++fixes;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MViewerApp* app = FuzzMapApp();
  if (!app) return 0;
  const std::vector<std::uint8_t> reply(data, data + size);
  MapSession* s = app->map;
  const GuidePointBlock before = s->guidePoints;
  const std::uint8_t* geometry = s->guidance.routeBuffer;
  if (Guide_ParseGuidePoints(app, reply.data(), reply.size()) == 1) {
    const unsigned count = guidereply::PointCount(s->guidePoints.gpHead);
    if (count > 99 || guidereply::StartIndex(s->guidePoints.gpHead) >= count) __builtin_trap();
    if (s->guidePoints.gpDirectory[1] > sizeof s->guidePoints.gpPoints) __builtin_trap();
    app->settings[11] = static_cast<std::uint8_t>(size & 1);  // rerouting on and off
    Guide_Begin(app);
    // Every point's name and note, the texts and times the navigation screens show.
    for (int i = 0; i <= static_cast<int>(count); ++i) {
      char16_t text[64];
      text[63] = 0x7777;
      Guide_GetPointName(app, text, i);
      Guide_GetPointNote(app, text, i);
      Guide_LoadTurnText(app, text, i, nullptr);
      Guide_TimeTextToPoint(app, text, i);
      Guide_DistanceTextToPoint(app, text, i);
      if (text[63] != 0x7777 && text[63] != 0) __builtin_trap();
    }
    follow(app, size ? data[size - 1] : 0);
    if (size & 2) Guide_Stop(app);  // the next REROUTE or GV reply guides without geometry
  } else if (std::memcmp(&before, &s->guidePoints, offsetof(GuidePointBlock, refusedStart)) != 0 ||
             geometry != s->guidance.routeBuffer) {
    __builtin_trap();  // a refused reply changed the block
  }
  coretest::reset();
  return 0;
}
