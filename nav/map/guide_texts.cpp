// What the navigation screens show of guidance: distance and time texts, the trip length, the
// turn symbols of the guide points and their kinds.
#include <cstdio>

#include "nav/applet/res.h"
#include "nav/map/map.h"
#include "nav/map/session.h"
#include "nav/shell/shell.h"

namespace {

// Turns guidance numbers into what the screens draw. The text builders reach the guidance state
// through the applet's map session, take a distance or time for a guide point, format it as ASCII
// and widen it to UTF-16. A second path reduces a point's turn code to one symbol number, which
// serves as the resource id of both its picture and its text. The trip functions keep their
// running sums in the map session's tripPending and tripDone, so closing a section has to move
// distance between the two without counting it twice.
constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
constexpr int kNoSymbol = 0xFFFF;
constexpr int kTextUnits = 64;  // 128 bytes

// Writes up to 63 characters and the terminator, so dest must hold 64 units. The unsigned cast
// keeps a char above 127 from being sign-extended into a wrong UTF-16 unit.
void put_ascii(char16_t* dest, const char* text) {
  int n = 0;
  for (; text[n] && n < kTextUnits - 1; ++n) dest[n] = static_cast<unsigned char>(text[n]);
  dest[n] = 0;
}

GuidanceState* guidance_of(MViewerApp* app) { return app && app->map ? &app->map->guidance : nullptr; }

// The -1 for "no points" is meant to be passed on: the ...ToPoint functions reject a negative
// index, so the destination variants need no test of their own.
int last_point(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  return g && g->pointCount > 0 ? g->pointCount - 1 : -1;
}

}  // namespace

int Guide_FormatDistance(char16_t* dest, std::uint32_t d) {
  if (!dest || d == kUnknown) return 0;
  char text[32];
  // Each range truncates instead of rounding: 987 gives "980m", 1250 gives "1.2km", 9999 gives
  // "9.9km" and 10000 gives "10km". Below 10 the text is "0m".
  if (d < 1000)
    std::snprintf(text, sizeof text, "%um", d / 10 * 10);
  else if (d < 10000)
    std::snprintf(text, sizeof text, "%u.%ukm", d / 1000, d % 1000 / 100);
  else
    std::snprintf(text, sizeof text, "%ukm", d / 1000);
  put_ascii(dest, text);
  return 1;
}

int Guide_FormatTime(char16_t* dest, std::uint32_t t) {
  if (!dest || t == kUnknown) return 0;
  char text[32];
  if (t < 60) {
    std::snprintf(text, sizeof text, "< 1Min");
  } else {
    // Leftover seconds are dropped and the hours padded to three places: 3725 is 1 hour and 62 -
    // 60 = 2 minutes, giving "  1:02".
    const std::uint32_t hours = t / 3600;
    std::snprintf(text, sizeof text, "%3u:%02u", hours, t / 60 - 60 * hours);
  }
  put_ascii(dest, text);
  return 1;
}

int Guide_DistanceTextToPoint(MViewerApp* app, char16_t* dest, int i) {
  GuidanceState* g = guidance_of(app);
  if (!g || g->state == 0 || i < 0 || i >= g->pointCount) return 0;
  const std::int32_t d = Guide_DistanceToPoint(app, i);
  // The negative test must come before the cast. Only -1 would turn into the unknown value;
  // another negative would be printed as a huge distance.
  return d < 0 ? 0 : Guide_FormatDistance(dest, static_cast<std::uint32_t>(d));
}
int Guide_DistanceTextToDestination(MViewerApp* app, char16_t* dest) {
  return Guide_DistanceTextToPoint(app, dest, last_point(app));
}

int Guide_TimeTextToPoint(MViewerApp* app, char16_t* dest, int i) {
  GuidanceState* g = guidance_of(app);
  if (!g || i < 0 || i >= g->pointCount) return 0;
  // Guidance being off needs no test here, because Guide_TimeToPoint then answers the unknown
  // value, which Guide_FormatTime refuses.
  return Guide_FormatTime(dest, Guide_TimeToPoint(app, i));
}
int Guide_TimeTextToDestination(MViewerApp* app, char16_t* dest) { return Guide_TimeTextToPoint(app, dest, last_point(app)); }

// ---- The trip ----

std::uint32_t Guide_TotalTripLength(MViewerApp* app) {
  GuidanceState* g = guidance_of(app);
  if (!g || g->state == 0) return kUnknown;
  std::uint64_t total = static_cast<std::uint32_t>(app->map->tripPending) + static_cast<std::uint64_t>(app->map->tripDone);
  // Point 0's own segment is left out, and so are lengths that are zero or negative, since a
  // negative one cast to unsigned would swamp the sum.
  for (int i = 1; i < g->pointCount; ++i) {
    const std::int32_t length = Guide_GetSegmentLength(app, i);
    if (length > 0) total += static_cast<std::uint32_t>(length);
  }
  // The sum is 64 bits wide so that it cannot wrap, and is capped one below 0xFFFFFFFF so that a
  // very long trip is not mistaken for an unknown one.
  return static_cast<std::uint32_t>(total < kUnknown ? total : kUnknown - 1);
}

void Guide_ResetTrip(MViewerApp* app) {
  if (!app || !app->map) return;
  app->map->tripPending = 0;
  app->map->tripDone = 0;
}

void Guide_SetTripPending(MViewerApp* app, std::int32_t distance) {
  if (app && app->map) app->map->tripPending = distance;
}

std::int32_t Guide_CloseTripSection(MViewerApp* app, int section) {
  if (!app || !app->map) return 0;
  const std::int32_t length = RouteLine_SumLengths(app, section, section);
  // Pending distance and section length move into the closed total together, then pending is
  // cleared; left in place, it would be added again by Guide_TotalTripLength. With 5000 done, 300
  // pending and a section of 1200, done becomes 6500, while the caller gets 1200.
  app->map->tripDone += static_cast<std::uint32_t>(app->map->tripPending) + static_cast<std::uint32_t>(length);
  app->map->tripPending = 0;
  return length;
}

// ---- Turn symbols and point kinds ----

int Guide_TurnSymbol(int direction) {
  // Sixteen sectors fold into eight symbols. Odd symbols cover three sectors each (15, 0 and 1
  // give symbol 1), even ones a single sector: 2, 6, 10 and 14.
  static constexpr int kBySector[16] = {1, 1, 2, 3, 3, 3, 4, 5, 5, 5, 6, 7, 7, 7, 8, 1};
  return direction >= 0 && direction < 16 ? kBySector[direction] : kNoSymbol;
}

// Replaces a general symbol with an arrow where the direction says enough. Sectors 15, 0 and 1
// keep the given symbol for every kind. The kinds differ in how finely they bend: direction 4
// gives 2 for kind 0x4000 but 3 for kind 0x8000, and leaves kind 0x0200 as it was.
int Guide_RefineTurnSymbol(int kind, int direction, int symbol) {
  if (direction == 0 || direction == 1 || direction == 15) return symbol;
  switch (kind) {
    case 0x0200: return direction == 2 || direction == 14 ? Guide_TurnSymbol(direction) : symbol;
    case 0x0800:
    case 0x4000:
      if (direction >= 2 && direction <= 4) return 2;
      if (direction >= 12 && direction <= 14) return 8;
      return symbol;
    case 0x8000: return Guide_TurnSymbol(direction);
    default: return symbol;
  }
}

int Guide_SymbolOfTurnCode(std::uint32_t code, bool forImage) {
  code &= 0xFFFF;
  if ((code >> 8) == 0x04) return 532;  // a roundabout, whatever its exit
  if (code <= 15) return Guide_TurnSymbol(static_cast<int>(code));
  // Has to precede the split into kind and direction: 0xFFF0 has no case in the switch and would
  // end up without a symbol.
  if (code == 0xFFFF || code == 0xFFF0) return 9;
  // The low four bits are the direction, the rest the kind. Code 0x8004 splits into 0x8000 and 4,
  // giving 520 for the text and, after refining, 3 for the picture.
  const int kind = static_cast<int>(code & 0xFFF0), direction = static_cast<int>(code & 0xF);
  int symbol = kNoSymbol;
  switch (kind) {
    case 0x0200: symbol = 530; break;
    case 0x0800: symbol = 524; break;
    case 0x0810: symbol = 528; break;
    case 0x1000:
    case 0x2000: symbol = 540; break;
    case 0x4000: symbol = 521; break;
    case 0x8000: symbol = 520; break;
    case 0xF000: symbol = 1; break;
    default: return kNoSymbol;
  }
  return forImage ? Guide_RefineTurnSymbol(kind, direction, symbol) : symbol;
}

int Guide_GetPointKind(MViewerApp* app, int i) {
  GuidanceState* g = guidance_of(app);
  if (!g || g->state == 0 || i < 0 || i >= g->pointCount) return 0;
  const std::uint32_t code = static_cast<std::uint32_t>(Guide_GetTurnCode(app, i)) & 0xFFFF;
  // The same end code gives 2 or 4 depending on whether the current route line is the last one, so
  // the answer for a point can change as sections are passed.
  if (code == 0xFFF0 || code == 0xFFFF) return RouteLine_IsLast(app) ? 2 : 4;
  if ((code >> 8) != 0x04 && code > 15) {
    // Only the direction bits are masked off, so 0x0810 stays distinct from 0x0800 and falls
    // through to 1.
    const std::uint32_t kind = code & 0xFFF0;
    if (kind == 0x0800) return 0x20000;
    if (kind == 0x4000 || kind == 0x8000) return 0x10000;
  }
  return 1;
}

// ---- Turn pictures and texts: the skin package's own first, else "guidance.bar"'s ----

namespace {
constexpr char kGuidancePackage[] = "guidance.bar";

int point_symbol(MViewerApp* app, int i, bool forImage) {
  GuidanceState* g = guidance_of(app);
  // The shell is tested here on behalf of both loaders, which use it unchecked once they hold a
  // symbol.
  if (!g || g->state == 0 || i < 0 || i >= g->pointCount || !app->shell) return kNoSymbol;
  return Guide_SymbolOfTurnCode(static_cast<std::uint32_t>(Guide_GetTurnCode(app, i)), forImage);
}
}  // namespace

IImage* Guide_LoadTurnImage(MViewerApp* app, int i, const char* package) {
  const int symbol = point_symbol(app, i, true);
  if (symbol == kNoSymbol) return nullptr;
  // A skin may supply only some of the pictures: a failed load falls through to the shared package
  // under the same id.
  IImage* image = package && *package ? Res_LoadImage(app->shell, package, static_cast<std::uint32_t>(symbol)) : nullptr;
  if (!image) image = Res_LoadImage(app->shell, kGuidancePackage, static_cast<std::uint32_t>(symbol));
  return image;
}

int Guide_LoadTurnText(MViewerApp* app, char16_t* dest, int i, const char* package) {
  if (!dest) return 0;
  // Emptied before anything can fail, and again after each failed load, so that a 0 answer leaves
  // an empty string and not stale or partial text.
  dest[0] = 0;
  const int symbol = point_symbol(app, i, false);
  if (symbol == kNoSymbol) return 0;
  // The size handed to the loader is in bytes, not characters: 64 units make 128.
  constexpr std::int32_t kBytes = kTextUnits * 2;
  if (package && *package && IShell_LoadResString(app->shell, package, symbol, dest, kBytes) > 0) return 1;
  dest[0] = 0;
  if (IShell_LoadResString(app->shell, kGuidancePackage, symbol, dest, kBytes) > 0) return 1;
  dest[0] = 0;
  return 0;
}

int Guide_GetTollFee(MViewerApp*, int, std::int32_t* fee) {
  if (fee) *fee = -1;
  return 0;
}
