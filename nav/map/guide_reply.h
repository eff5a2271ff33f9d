// The guide-point reply as guidance reads it: little-endian numbers at fixed offsets of the reply
// record, its head and directory, and of the GuidePoint, GuideName, GuideRoad and RouteLink
// records in the block and the route geometry.
#pragma once

#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/mapviewer/viewer_state.h"

namespace guidereply {

inline std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }

// Reply record.
inline constexpr std::size_t kTypeAt = 2, kTypeBytes = 13, kHeaderBytes = 29, kHeadAt = 29, kDirectoryAt = 61,
                             kPointsAt = 93;
// Head.
inline std::uint16_t PointCount(const std::uint8_t* head) { return u16(head + 10); }
inline std::uint32_t CheckWord(const std::uint8_t* head) { return u32(head + 12); }
inline std::uint16_t StartIndex(const std::uint8_t* head) { return u16(head + 20); }

// Records.
inline constexpr std::size_t kPointBytes = 16, kNameBytes = 16, kRoadBytes = 32, kLinkBytes = 32, kCoordBytes = 8;
struct GuidePoint {
  std::int32_t x, y;
  std::uint32_t segmentLength;
  std::uint16_t turnCode;
};
inline GuidePoint ReadPoint(const std::uint8_t* p) { return {s32(p), s32(p + 4), u32(p + 8), u16(p + 14)}; }
struct GuideName {
  std::uint32_t name, second;  // offsets in the route geometry; 0xFFFFFFFF none
};
inline GuideName ReadName(const std::uint8_t* p) { return {u32(p), u32(p + 4)}; }
struct GuideRoad {
  std::uint32_t linkOffset, coordOffset;  // 0xFFFFFFFF: no geometry
  std::uint16_t linkCount;
  std::uint8_t roadFlags, roadClass;
  std::uint32_t travelTime;
};
inline GuideRoad ReadRoad(const std::uint8_t* p) {
  return {u32(p), u32(p + 4), u16(p + 8), p[12], static_cast<std::uint8_t>(p[13] & 0x0F), u32(p + 20)};
}
struct RouteLink {
  std::uint32_t length, travelTime;
  std::int32_t firstCoord, lastCoord;  // firstCoord -1: no geometry
  std::uint8_t kind;
};
inline RouteLink ReadLink(const std::uint8_t* p) { return {u32(p + 8), u32(p + 12), s32(p + 16), s32(p + 20), p[28]}; }

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

}  // namespace guidereply

// Copies a GUIDEPOINT reply of `length` bytes into the session's guide-point block and its route
// geometry into a buffer of its own. -> 1 taken; 0 refused, the block and geometry unchanged
// (the refused head's startIndex is kept in refusedStart).
int Guide_ParseGuidePoints(MViewerApp* app, const std::uint8_t* reply, std::size_t length);

// The request: the position, the leg's marks, its method and style, the server and the stamp.
struct GuideRequest {
  std::int32_t posLon, posLat;
  std::int16_t heading;
  std::uint8_t demoFlag;
  std::int32_t fromLon, fromLat;
  std::int32_t toLon, toLat;
  std::int32_t method;
  std::uint16_t spare[2];
  char serverUrl[512];
  char vics[16];
  nav::viewer::MarkLineStyle style;
  nav::viewer::MarkRecord fromMark, toMark;
};

// The download's steps (the request operations the applet calls are in external.h).
void Guide_StartDownload(MViewerApp* app, const GuideRequest* request);
void Guide_BuildRequestUrl(MViewerApp* app, std::uint32_t submit, const GuideRequest* request);
void Guide_OnDownload(MViewerApp* app);
void Guide_OnGuidePointResult(MViewerApp* app, int failed);
void Guide_EndDownload(MViewerApp* app);
