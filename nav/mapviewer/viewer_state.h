// The map viewer's state record: one ordinary record per viewer, prepared by Renderer_Init. This
// part holds the renderer's fields (trigonometric tables, centres, perspective, level tables) and
// the mesh cache; the viewer interface adds its own fields beside them.
//
// Geographic values are milliseconds of arc (1 degree = 3,600,000). In world mode (worldMode 1)
// longitudes run 0..1,296,000,000 and latitudes are stored plus 324,000,000.
#pragma once

#include <cstdint>

#include "nav/env/env.h"

struct IImage;
struct IGraphics;
struct IWeb;
struct IWebResponse;
struct IFont;
struct IDisplay;

namespace nav::viewer {

inline constexpr std::int32_t kNoCoordinate = 0x7FFFFFFF;
inline constexpr std::int64_t kFullTurn = 1296000000;     // 360 degrees
inline constexpr std::int64_t kHalfTurn = 648000000;      // 180 degrees
inline constexpr std::int32_t kLatitudeBias = 324000000;  // 90 degrees, world mode

// lastError codes set here.
inline constexpr std::uint16_t kErrorDegenerate = 16;   // zero-sized rectangle or tile
inline constexpr std::uint16_t kErrorOutside = 2048;    // point outside the view

inline constexpr int kLevelCount = 8;
inline constexpr int kCacheSlots = 256;
inline constexpr int kPointBufferBytes = 1028;

// west, north, east, south.
struct GeoRect {
  std::int32_t west, north, east, south;
};
// left, top, right, bottom; inclusive bounds.
struct PixelRect {
  std::int32_t left, top, right, bottom;
};
// Cuts a w x h block of a picture sheet, taken from (sx, sy) and drawn at (x, y), to `view`:
// what is cut off the left or top moves the source with it. False when nothing is left.
inline bool ClipSheetBlock(std::int32_t& sx, std::int32_t& sy, std::int32_t& x, std::int32_t& y, std::int32_t& w,
                           std::int32_t& h, const PixelRect& view) {
  if (x < view.left) {
    sx += view.left - x;
    w -= view.left - x;
    x = view.left;
  }
  if (y < view.top) {
    sy += view.top - y;
    h -= view.top - y;
    y = view.top;
  }
  if (x + w > view.right) w = view.right - x;
  if (y + h > view.bottom) h = view.bottom - y;
  return w > 0 && h > 0;
}
// A screen point; packed into one word as x in the low half and y in the high half.
struct ScreenPoint {
  std::int16_t x, y;
};
// A point on the unrotated, untilted flat map.
struct FlatPoint {
  std::int32_t x, y;
};
struct GeoPoint {
  std::int32_t lon, lat;
};

// The name of one cell of the map grid at one level; pairs the level does not use hold -1.
// Written into the directed-line export as 24 little-endian bytes in this field order.
struct MeshKey {
  std::uint32_t level;
  std::int16_t lon0, lat0;
  std::int16_t lon1, lat1;
  std::int16_t lon2, lat2;
  std::int16_t lon3, lat3;
  std::int16_t lon4, lat4;
};
static_assert(sizeof(MeshKey) == 24);

struct MeshCacheEntry {
  MeshKey key;
  std::uint32_t stamp;   // cacheClock at the last use; 0 = slot empty
  std::uint32_t size;    // bytes of the record (2 for an empty cell)
  std::uint8_t* data;    // owned record (Helper_Malloc); null for an empty cell
};

// One mark: 100 bytes; the plain operations copy the first 76, the extended ones up to 100.
struct MarkRecord {
  std::int32_t lon, lat;        // interface form
  std::uint16_t symbol;         // column = symbol % 10, row = symbol / 10; 0xFFFF none
  std::uint8_t showSymbol;      // 1: draw the symbol
  std::uint8_t showText;        // 1: draw the text
  char text[64];                // UTF-8, zero-terminated
  std::uint16_t size;           // extended operations: 76..100
  std::uint16_t reserved;
  char detail[20];              // shown only from markDetailLevel up when not empty
};
static_assert(sizeof(MarkRecord) == 100);
inline constexpr int kMarkPlainBytes = 76;
inline constexpr int kMaxMarks = 22;
inline constexpr int kMaxMarkLines = 5;

struct MarkLineStyle {
  std::uint16_t size;  // 8..12
  std::int16_t type, direction, startDetail, goalDetail, spare;
};
static_assert(sizeof(MarkLineStyle) == 12);

struct MarkLine {
  std::uint32_t from, to, kind;
  MarkLineStyle style;
  std::uint32_t length, value2;  // 0xFFFFFFFF until a route summary arrives
};

using ViewerNotifyFn = int (*)(std::uint32_t category, std::uint32_t code, std::uintptr_t param, void* data);

struct ViewerState {
  // ---- renderer ----
  std::int16_t cosTable[360];
  std::int16_t sinTable[360];
  std::int16_t flatCentre[2];
  std::int16_t screenCentre[2];
  std::uint32_t screenCentreFixed;
  std::int16_t viewWidth, viewHeight;
  std::uint32_t tiltAngle;
  std::int32_t eyeDistance;
  std::int32_t perspectiveCentre[2];
  std::uint8_t worldMode;
  std::uint8_t* pointBuffer;
  std::uint16_t lastError;
  std::int16_t levelTileWidth[kLevelCount];
  std::int16_t levelTileHeight[kLevelCount];
  // Level divisors; the level-4 and level-5 ones are stored divided by the level-3 ones.
  std::uint8_t levelDivLon[kLevelCount];
  std::uint8_t levelDivLat[kLevelCount];
  char paletteStamp[11];

  // ---- mesh cache ----
  MeshCacheEntry meshSlots[kCacheSlots];
  std::uint32_t cacheSlotCount;
  std::uint32_t cacheClock;
  std::uint32_t cacheBytes;
  std::uint32_t cacheByteLimit;
  std::int16_t visibleSlots[kCacheSlots];
  MeshKey missingKeys[kCacheSlots];
  std::int16_t missingCount;
  std::uint8_t requestCut;  // the request left out cells that did not fit in its address

  // ---- viewer interface ----
  std::int32_t scaleClass, zoom;
  std::uint16_t angle;
  std::int32_t centreLon, centreLat;
  std::int32_t savedCentreLon, savedCentreLat;
  std::int32_t requestCentreLon, requestCentreLat;
  std::int32_t savedScaleClass, savedZoom;
  std::int32_t requestScaleClass, requestZoom;
  std::uint32_t drawFlags;
  std::uint8_t hideDirectedLines;
  IImage* overlayImageRotated;  // not owned
  IImage* overlayImageNorth;    // not owned
  std::int16_t overlayX, overlayY;
  IImage* markImage;            // the applet's mark symbol sheet, ten a row; not owned
  std::int16_t markCellWidth, markCellHeight;
  char messageText[64];
  std::int32_t scaleBarCentreX, scaleBarBottom;
  std::uint32_t overlayMagnification;
  std::int32_t markDetailLevel;
  IGraphics* graphics;          // not owned
  std::int16_t serverUrlSet;
  char serverUrl[512];
  char requestUrl[1024];
  IWeb* web;                    // not owned
  IWebResponse* response;
  std::uint32_t receivedBytes;
  std::uint8_t* receiveBuffer;
  EnvCallback responseCallback;  // of the running request: MapData_OnResponse with the viewer
  std::uint8_t reloadRunning;    // the running request fetches the viewer data again
  std::uint32_t timeoutMs;
  std::int16_t viewRect[4];
  std::int32_t pendingScaleClass, pendingZoom;
  std::uint16_t pendingAngle;
  std::int32_t pendingCentreLon, pendingCentreLat;
  std::int32_t checkCentreLon, checkCentreLat, checkScaleClass;
  std::uint8_t downloading, downloadFailed;
  std::int16_t markCount, markLineCount;
  MarkRecord marks[kMaxMarks];
  MarkLine markLines[kMaxMarkLines];
  ViewerNotifyFn notifyFn;
  void* notifyData;
  std::int16_t availableCount;
  char dataStamp[11];
  std::uint8_t scaleBarOptions, summaryReceived, drawPass;
  char countryCode[4];
  char vicsStamp[16];
  std::uint32_t viewMode, buildingMode;
  std::int32_t buildingHeight;
  IFont* labelFonts[4];
  std::int32_t labelFontHeights[4];

  // ---- drawing ----
  MeshKey viewMissingKeys[kCacheSlots];  // cells a drawing found missing; an entry of 0xFF bytes ends it
  std::int16_t bitmapRect[4];            // the view the occupancy bitmaps were made for
  std::uint8_t* occupancy[2];            // owned; width x height / 8 + 1 bytes each: labels [0], icons [1]
  IDisplay* display;                     // the drawing's display (the viewer's); not owned
  // The labels of the drawing: the current label's text (zero-terminated UTF-16), the conversion
  // buffer of single-byte and code-page texts, and the names drawn along lines, one after another.
  char16_t labelText[256];
  char16_t labelTextWide[256];
  char16_t drawnNames[1024];
  std::int32_t drawnNamesLength;
  std::uint32_t labelSteps;  // advance steps of the label walks since the last reset (their work)
  std::int32_t buildingBase, buildingCount, buildingMaxHeight;
  // Buildings collected during the area pass: groups of a 7-entry header (fill and wall colour,
  // a 0 that the first building overwrites), then building records {N, H, edge mask of N / 16 + 1
  // words, N points, 0}; a group ends at the 0 no record overwrote.
  std::int16_t buildingBuffer[2048];
  ScreenPoint offsetBuffer[512];  // shifted copies of a polyline
  // The grid of the drawing under way: cell (i, j) has its top-left at (gridOriginX + i x
  // gridCellWidth, gridOriginY - j x gridCellHeight) on the flat map.
  MeshKey gridSouthWest;
  std::int32_t gridColumns, gridRows, gridOriginX, gridOriginY, gridCellWidth, gridCellHeight;
  std::int32_t gridAngle;  // the normalised angle of the drawing under way

  // ---- viewer data (palette, icon sheet, shield sheet) ----
  std::uint8_t* paletteData;      // owned; the table pointers point into it
  std::uint32_t paletteSize;
  const std::uint8_t* shapeStyles;
  const std::uint8_t* labelStyles;
  const std::uint8_t* iconStyles;
  IImage* iconImage;              // owned
  IImage* shieldImage;            // the server's shield sheet ("mark.db"); owned
};

// World-mode coordinates: inside, longitudes run 0 to 360 degrees and latitudes from the south
// pole up; the interface speaks signed degrees. National mode uses one form for both.
inline void to_internal(const ViewerState* s, std::int32_t& lon, std::int32_t& lat) {
  if (!s->worldMode) return;
  if (lon != kNoCoordinate && lon < 0) lon = static_cast<std::int32_t>(lon + kFullTurn);
  if (lat != kNoCoordinate) lat = static_cast<std::int32_t>(static_cast<std::int64_t>(lat) + kLatitudeBias);
}
inline void to_interface(const ViewerState* s, std::int32_t& lon, std::int32_t& lat) {
  if (!s->worldMode) return;
  if (lon != kNoCoordinate && lon > kHalfTurn) lon = static_cast<std::int32_t>(lon - kFullTurn);
  if (lat != kNoCoordinate) lat = static_cast<std::int32_t>(static_cast<std::int64_t>(lat) - kLatitudeBias);
}

}  // namespace nav::viewer
