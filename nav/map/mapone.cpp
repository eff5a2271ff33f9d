// The map screen's parameters ("device:mapone?" links), its opening in the viewer and its layout
// for the screen.
#include <algorithm>
#include <cstring>

#include "nav/applet/core/links.h"
#include "nav/applet/res.h"
#include "nav/map/map.h"
#include "nav/map/text.h"
#include "nav/mapviewer/mviewer.h"

namespace {

using nav::viewer::MarkLineStyle;
using nav::viewer::MarkRecord;

// The parser skips this many characters of a link without comparing them, so the caller must have
// matched the prefix already.
constexpr int kPrefixLength = 14;  // "device:mapone?"
constexpr int kUrlChars = 1023;
constexpr std::uint32_t kDefaultServer = 102;

const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }

bool starts(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// "MapServer" decides where all map data comes from: it is taken from the start argument (no page
// shown yet) and from the navigation service's own pages only.
bool may_choose_server(MViewerApp* app) {
  if (!app->pageUrl[0]) return app->startKind == 1;
  return Applet_IsServicePage(app->pageUrl) != 0;
}

// Decodes a URL value (at most 1023 characters) and resolves it into out. -> 1 when both worked.
int decode_and_resolve(MViewerApp* app, const char* value, char* out, int size) {
  char decoded[kUrlChars + 1];
  // A result of 0 or less counts as failure and leaves out untouched. MapOne_ResolveUrl can return
  // 0 after it has written to out, so callers go by the return value and not by the text.
  if (Util_UrlDecode(app->shell, value, decoded, sizeof decoded) <= 0) return 0;
  return MapOne_ResolveUrl(app, decoded, out, size);
}

void parse_field(MViewerApp* app, MapOneParams* p, const char* key, std::size_t key_length, const char* value) {
  MapSession* s = app->map;
  // The key points into the link and has no terminator, so its length is compared too; without
  // that the key "Map" would match "MapCenterX".
  auto is = [&](const char* name) { return key_length == std::strlen(name) && std::strncmp(key, name, key_length) == 0; };
  auto begins = [&](const char* name) { return key_length >= std::strlen(name) && starts(key, name); };
  if (is("MapCenterX")) {
    p->centerX = Helper_atoi(value);
  } else if (is("MapCenterY")) {
    p->centerY = Helper_atoi(value);
  } else if (is("MapScale")) {
    p->scale = Helper_atoi(value);
  } else if (is("MapZoom")) {
    // Zoom is kept in hundredths: MapZoom=5 is stored as 500.
    p->zoom = Helper_atoi(value) * 100;
  } else if (is("GpsExpire")) {
    p->gpsExpire = Helper_atoi(value);
  } else if (is("MapAngle")) {
    std::memset(p->angle, 0, sizeof p->angle);
    // A value that fills the array leaves no terminator. MapOne_Open passes a length of 4 to both
    // functions that read it.
    std::strncpy(p->angle, value, sizeof p->angle);
  } else if (is("MapServer")) {
    // The value is resolved into a local buffer, so a failed resolve or a page that may not choose
    // the server leaves p->server as it was.
    char server[sizeof p->server];
    if (decode_and_resolve(app, value, server, sizeof server) && may_choose_server(app))
      std::memcpy(p->server, server, sizeof server);
  } else if (is("GuideLog")) {
    // Only a start argument may ask for the log (no page shown yet): a page cannot make the
    // applet write into its data folder.
    if (s && !app->pageUrl[0] && app->startKind == 1) s->guideLog = value[0] == '1' ? 1 : 0;
  } else if (is("Para")) {
    // Only as many flags as the value has characters are replaced: "Para=10" sets flags 0 and 1,
    // and the others keep the '0' given by MapOne_ParseParams.
    const std::size_t n = std::min<std::size_t>(std::strlen(value), sizeof app->mapOptionFlags);
    std::memcpy(app->mapOptionFlags, value, n);
  } else if (is("Vics")) {
    if (s) {
      std::memset(s->vicsStamp, 0, sizeof s->vicsStamp);
      std::strncpy(s->vicsStamp, value, 14);
    }
  } else if (begins("Icon") && key_length > 4) {
    // The number is read straight from the link and ends at the '='. The count becomes the last
    // index read plus one, so Icon0 followed by Icon1 gives 2, and the icons are to be listed in
    // rising order.
    const int n = Helper_atoi(key + 4);
    if (n >= 0 && n < 20) {
      p->iconCount = static_cast<std::int16_t>(n + 1);
      navmap::copy_utf8(p->icons[n], value, sizeof p->icons[n]);
    }
  } else if (begins("Route") && key_length > 5) {
    // One digit is read, so Route0 to Route4 are accepted; a character below '0' gives a negative
    // number and is ignored.
    const int n = key[5] - '0';
    if (n >= 0 && n < 5) {
      p->routeCount = static_cast<std::int16_t>(n + 1);
      navmap::copy_utf8(p->routes[n], value, sizeof p->routes[n]);
    }
  } else if (begins("Fwdurl")) {
    // A usable forward URL switches option flag 1 to '0'. Fields are applied in link order, so a
    // later Para can set that flag again.
    if (s && decode_and_resolve(app, value, s->forwardUrl, sizeof s->forwardUrl)) app->mapOptionFlags[1] = '0';
  } else if (is("GuideScale")) {
    if (s) s->guideScale = Helper_atoi(value);
  } else if (is("GuideZoom")) {
    if (s) s->guideZoom = Helper_atoi(value) * 100;
  }
}

// The mark of an icon value; its field 9 in *detail.
MarkRecord icon_mark(MViewerApp* app, const char* value, std::int16_t* detail) {
  MarkRecord m{};
  char field[128];
  Util_GetField(value, 1, ',', field, sizeof field, 0);
  // The symbol is the icon code less 10001, so 10001 gives 0 and 10006 gives 5. The field is
  // unsigned: a lower code wraps to a large number and does not pass as one of the first symbols.
  m.symbol = static_cast<std::uint16_t>(Helper_atoi(field) - 10001);
  Util_GetField(value, 2, ',', field, sizeof field, 0);
  m.lon = Helper_atoi(field);
  Util_GetField(value, 3, ',', field, sizeof field, 0);
  m.lat = Helper_atoi(field);
  Util_GetField(value, 4, ',', field, sizeof field, 0);
  navmap::copy_utf8(m.text, field, sizeof m.text);
  Util_GetField(value, 6, ',', field, sizeof field, 0);
  m.showSymbol = static_cast<std::uint8_t>(Helper_atoi(field));
  Util_GetField(value, 7, ',', field, sizeof field, 0);
  m.showText = static_cast<std::uint8_t>(Helper_atoi(field));
  Util_GetField(value, 9, ',', field, sizeof field, 0);
  *detail = static_cast<std::int16_t>(Helper_atoi(field));
  m.size = nav::viewer::kMarkPlainBytes;
  if (Engine_AtLeast(app, "4.0.0.0")) {
    Util_GetField(value, 10, ',', field, sizeof field, 0);
    navmap::copy_utf8(m.detail, field, sizeof m.detail);
    m.size = sizeof(MarkRecord);
  }
  return m;
}

int add_mark(MViewerApp* app, const MarkRecord& m) {
  IMViewer* v = app->map->viewer;
  return Engine_AtLeast(app, "4.0.0.0") ? ops(v)->AddMarkEx(v, &m) : ops(v)->AddMark(v, &m);
}

// Places the marks of the link. -> the mark index of icon 0 less its icon index (1 when icon 0
// took an extra mark before or after its own, else 0).
int place_marks(MViewerApp* app, const MapOneParams* p) {
  MapSession* s = app->map;
  // Without icons two marks are put on the link's centre, one with symbol 6 and one with symbol
  // 0xFFFF. Neither has detail text, so the plain call serves every engine version.
  if (p->iconCount <= 0) {
    MarkRecord m{};
    m.lon = p->centerX;
    m.lat = p->centerY;
    m.symbol = 6;
    m.showSymbol = 1;
    m.size = nav::viewer::kMarkPlainBytes;
    app->ownMark[1] = static_cast<std::int16_t>(ops(s->viewer)->AddMark(s->viewer, &m));
    m.symbol = 0xFFFF;
    app->ownMark[0] = static_cast<std::int16_t>(ops(s->viewer)->AddMark(s->viewer, &m));
    return 1;
  }
  int offset = 1;
  const int count = p->iconCount < 20 ? p->iconCount : 20;
  for (int n = 0; n < count; ++n) {
    MarkRecord m = icon_mark(app, p->icons[n], &s->iconDetails[n]);
    // Each further icon overwrites ownMark[1], which therefore ends up as the mark of the last
    // icon.
    if (n > 0) {
      app->ownMark[1] = static_cast<std::int16_t>(add_mark(app, m));
      continue;
    }
    const int code = m.symbol + 10001;
    // Code 10002 gives symbol 1 and comes here: the own position becomes mark 0 and the icon mark
    // 1. Icon 1 then becomes mark 2, so adding the offset of 1 to an icon index gives its mark.
    if (m.symbol <= 2) {  // codes 10001 to 10003: the own position first, then the icon
      MarkRecord own = m;
      own.symbol = 6;
      own.showText = 0;
      const int index = add_mark(app, own);
      app->ownMark[1] = app->ownMark[0] = static_cast<std::int16_t>(index);
      s->posMarkSymbol = 6;
      add_mark(app, m);
    } else if (code >= 10004 && code <= 10006) {  // the icon is the own position
      app->ownMark[0] = static_cast<std::int16_t>(add_mark(app, m));
      s->posMarkSymbol = m.symbol;
      offset = 0;
    } else {
      app->ownMark[1] = static_cast<std::int16_t>(add_mark(app, m));
      MarkRecord copy = m;
      // The copy stands at the same place as the icon and takes the next mark index. That keeps
      // the offset of 1 right for the later icons, while icon 0 plus the offset leads to this
      // copy.
      copy.symbol = 0xFFFF;
      copy.showText = 0;
      app->ownMark[1] = static_cast<std::int16_t>(add_mark(app, copy));
      s->posMarkSymbol = 0xFFFF;
    }
  }
  return offset;
}

void place_route_lines(MViewerApp* app, const MapOneParams* p, int offset) {
  MapSession* s = app->map;
  const int count = p->routeCount < 5 ? p->routeCount : 5;
  for (int n = 0; n < count; ++n) {
    // Fields 1 and 4 are icon indexes, not mark indexes. With an offset of 1, a route from icon 0
    // to icon 2 joins marks 1 and 3.
    const int from = Util_GetFieldInt(p->routes[n], 1, ',');
    const int to = Util_GetFieldInt(p->routes[n], 4, ',');
    const int kind = Util_GetFieldInt(p->routes[n], 11, ',');
    MarkLineStyle style{};
    style.size = 12;
    style.type = 0;
    style.direction = -1;
    // An index outside the 20 icons gets -1 here, which keeps the lookup inside iconDetails.
    style.startDetail = from >= 0 && from < 20 ? s->iconDetails[from] : -1;
    style.goalDetail = to >= 0 && to < 20 ? s->iconDetails[to] : -1;
    RouteLine_Add(app, static_cast<std::uint32_t>(from + offset), static_cast<std::uint32_t>(to + offset),
                  static_cast<std::uint32_t>(kind), &style);
  }
  RouteLine_ResetCurrent(app);
}

}  // namespace

// ---- Parameters ----

int MapOne_ResolveUrl(MViewerApp* app, const char* url, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  if (!url) return 0;
  if (starts(url, "http://") || starts(url, "https://") || starts(url, "file://")) {
    Helper_strlcpy(out, url, static_cast<std::size_t>(size));
    return 1;
  }
  char base[1024];
  // The base must be shorter than the buffer, which leaves at least one byte for the second copy.
  // If there is no base or it does not fit, the bare URL is still copied, but the result is 0.
  if (!Browser_GetBaseUrl(app, base, sizeof base) || std::strlen(base) >= static_cast<std::size_t>(size)) {
    Helper_strlcpy(out, url, static_cast<std::size_t>(size));
    return 0;
  }
  Helper_strlcpy(out, base, static_cast<std::size_t>(size));
  const std::size_t used = std::strlen(out);
  Helper_strlcpy(out + used, url, static_cast<std::size_t>(size) - used);
  return 1;
}

void MapOne_ParseParams(MViewerApp* app, const char* link, MapOneParams* p) {
  if (!app || !p) return;
  MapSession* s = app->map;
  *p = MapOneParams{};
  p->centerX = p->centerY = -1;
  p->scale = 3;
  p->zoom = 500;
  Browser_GetResourceUrl(app, kDefaultServer, p->server, sizeof p->server);
  // The viewer gets the default server now because *p is reset again further down. MapOne_Open
  // replaces it only if the link brought a server of its own.
  if (s && s->viewer) ops(s->viewer)->SetServerUrl(s->viewer, p->server);
  app->mapFlags[2] = app->settings[17] ? 1 : 0;  // heading up: the "routeup" setting
  app->mapOpened = 1;
  NaviMode_StopAll(app);
  // This reads the preferred modes from the settings again, so modes remembered on the previous
  // map do not carry over.
  NaviSkin_InitModes(app);
  if (s) {
    s->startAnnounced = 0;
    s->guideRequested = 0;
    s->guideLog = 0;
    std::memset(s->vicsStamp, 0, sizeof s->vicsStamp);
  }
  // The flags are characters, not numbers: they are filled with '0' and later compared with '0',
  // '1' and so on.
  std::memset(app->mapOptionFlags, '0', sizeof app->mapOptionFlags);
  *p = MapOneParams{};
  // Scale and zoom start from step 15, and MapScale or MapZoom in the link can each replace its
  // own half.
  ZoomSteps_Get(app, 15, &p->scale, &p->zoom);
  if (s) {
    std::memset(s->forwardUrl, 0, sizeof s->forwardUrl);
    s->guideScale = s->guideZoom = -1;
  }
  if (!link || std::strlen(link) < static_cast<std::size_t>(kPrefixLength)) return;
  const char* at = link + kPrefixLength;
  char value[kUrlChars + 1];
  while (*at) {
    // For "MapScale=4&..." the length is 10, the key length 8 and the value length 1. A field
    // without '=' is all key with an empty value, and a repeated field overrides the earlier one.
    const char* end = std::strchr(at, '&');
    const std::size_t length = end ? static_cast<std::size_t>(end - at) : std::strlen(at);
    const char* equals = static_cast<const char*>(std::memchr(at, '=', length));
    const std::size_t key_length = equals ? static_cast<std::size_t>(equals - at) : length;
    const std::size_t value_length = equals ? length - key_length - 1 : 0;
    navmap::copy_utf8(value, equals ? equals + 1 : "", sizeof value, value_length);
    parse_field(app, p, at, key_length, value);
    if (!end) break;
    at = end + 1;
  }
}

// ---- Opening ----

void MapOne_Open(MViewerApp* app, MapOneParams* p) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer || !p) return;
  IMViewer* v = s->viewer;
  app->screenMode = MODE_MAP;
  Applet_DrawSplashScreen(app, 1);
  // The marks have to be cleared before place_marks runs, since the offset it returns counts on an
  // empty list.
  ops(v)->ClearMarks(v);
  ops(v)->ClearMarkLines(v);
  app->ownMark[0] = app->ownMark[1] = -1;
  s->guideMarkIndex = -1;
  Guide_ResetTrip(app);
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  app->mapCentreX = view.x + view.dx / 2;
  app->mapCentreY = view.y + view.dy / 2;
  // Until something else sets it, the own position is the link's centre.
  app->ownLongitude = s->savedLon = p->centerX;
  app->ownLatitude = s->savedLat = p->centerY;
  s->posMarkSymbol = 0xFFFF;
  const int step = ZoomSteps_FindNearest(app, p->scale, p->zoom);
  // Lines refer to marks by index, so the marks go in first.
  const int offset = place_marks(app, p);
  place_route_lines(app, p, offset);
  ops(v)->SetDrawFlags(v, 0x100);
  // With an empty or "localonly" server the viewer keeps the one it already has.
  if (p->server[0] && std::strcmp(p->server, "localonly") != 0 && std::strcmp(p->server, "LOCALONLY") != 0)
    ops(v)->SetServerUrl(v, p->server);
  ops(v)->SetVicsStamp(v, s->vicsStamp);
  if (Engine_AtLeast(app, "3.0.0.0")) {
    const bool flat = app->mapOptionFlags[7] == '0' || p->scale == 5;
    ops(v)->SetViewMode(v, flat ? 0 : 2, 1200, 60);
  }
  MapScreen_ReleaseOverlay(app);
  Breadcrumbs_Init(app);
  s->noRouteState = 0;
  app->mapFlags[1] = 0;  // position shown
  s->guidePending = app->mapOptionFlags[4] == '0' || app->mapOptionFlags[4] == '4' ? 0 : 1;
  s->cursorMode = 0;
  s->mapState = 0;
  app->posTimeLimit = 3600;
  s->navFlagA = app->mapOptionFlags[6] == '1' && s->guidePending == 0 ? 1 : 0;
  // Heading up is dropped here when there is no current route line, but an angle of "rtup" below
  // turns it on again, so the order matters.
  if (s->navFlagA && !RouteLine_CurrentExists(app)) app->mapFlags[2] = 0;
  int angle = 0;
  if (std::strncmp(p->angle, "rtup", 4) == 0 || std::strncmp(p->angle, "RTUP", 4) == 0) {
    app->mapFlags[2] = 1;
  } else {
    const int a = Util_ParseIntN(p->angle, 4, 0);
    // The link's angle is turned round into 0 to 359: 90 gives 270, 0 gives 0 and 450 gives 270.
    angle = ((a / 360 + 1) * 360 - a) % 360;
    if (angle < 0) angle += 360;
  }
  std::int32_t scale = 0, zoom = 0;
  ZoomSteps_Get(app, step, &scale, &zoom);
  // Zoom goes into the low 16 bits and the angle in whole degrees into the high 16: zoom 500 at
  // 270 degrees is 0x010E01F4. MapScreen_ShowAt below takes tenths instead, here 2700.
  ops(v)->SetView(v, p->centerX, p->centerY, scale,
                  (static_cast<std::uint32_t>(zoom) & 0xFFFF) | static_cast<std::uint32_t>(angle) << 16);
  ops(v)->PurgeMeshCache(v, 0xFFFFFFFFu);
  MapScreen_ShowAt(s, p->centerX, p->centerY, step, angle * 10);
  s->penX = s->penY = 0xFFFF;
}

void MapOne_OpenUrl(MViewerApp* app, const char* link) {
  MapOneParams params;
  // Parsing also writes to the app and the session (option flags, VICS stamp, forward URL), so the
  // parameters alone are not enough to open a map: the two calls belong together.
  MapOne_ParseParams(app, link, &params);
  MapOne_Open(app, &params);
}

// ---- Layout ----

void MapScreen_SetScreenSize(MapSession* s, const NavRect* rect) {
  if (!s || !rect) return;
  s->screenRect = s->viewRect = *rect;
  int band = 0;
  // The band takes space only when all three images are present, and the middle one gives its
  // height. A 240 by 320 screen at the origin with a band of 20 gets a view 300 high and the band
  // at y 300.
  if (s->bandImages[0] && s->bandImages[1] && s->bandImages[2]) {
    NavImageInfo info{};
    if (IImage_GetInfo(s->bandImages[1], &info)) band = info.height;
  }
  s->viewRect.dy = static_cast<std::int16_t>(s->viewRect.dy - band);
  s->bandRect = NavRect{0, s->viewRect.dy, s->viewRect.dx, static_cast<std::int16_t>(band)};
  if (s->owner) NaviSkin_SetScreenRect(s->owner, &s->viewRect);
}

void MapScreen_GetViewRect(MapSession* s, NavRect* out) {
  if (!out) return;
  *out = NavRect{};
  if (s && s->owner) NaviSkin_GetViewRect(s->owner, out);
}

int MapScreen_RefreshScreenSize(MViewerApp* app) {
  int w = 0, h = 0;
  Applet_GetScreenSize(app, &w, &h);
  return 1;
}

void MapScreen_Relayout(MViewerApp* app, const NavRect* rect) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !rect) return;
  IMViewer* v = s->viewer;
  // Step, angle and mode are read first, because the cancelling below changes the state they come
  // from.
  const int step = MapScreen_FindNearestZoomStep(app);
  const int angle = MapViewer_AngleTenths(v);
  const std::uint8_t mode = app->screenMode;
  if (v && ops(v)->GetDownloadState(v) == 1) {
    // If the map was still opening or its cache was purged, no centre is taken from the old view;
    // the flag leads to MapScreen_ShowCurrent below.
    if (app->mapOpened || ops(v)->IsCachePurged(v)) s->relayoutActive = 1;
    ops(v)->CancelDownload(v);
    ScreenAreas_RestoreTitle(app);
  }
  if (mode == MODE_GUIDE_DOWNLOAD) {
    Guide_CancelDownload(app);
  } else if (app->requestRunning || mode == MODE_POSITIONING) {
    Browser_EndRequest(app);
    ScreenAreas_RestoreTitle(app);
  }
  if (mode == MODE_POSITIONING) {
    Pos_Stop(app);
    s->guideRequested = 0;
  } else {
    Pos_Pause(app);
  }
  if (mode == MODE_POSITIONING || mode == MODE_GUIDE_DOWNLOAD || mode == MODE_POPUP) app->screenMode = MODE_MAP;
  nav::viewer::GeoPoint centre{};
  // This is the old view, and it must be converted before MapScreen_SetScreenSize replaces it. The
  // map point in its middle then becomes the middle of the new view.
  const nav::viewer::ViewRect r{s->viewRect.x, s->viewRect.y, s->viewRect.dx, s->viewRect.dy};
  if (!s->relayoutActive && v &&
      ops(v)->ScreenToMap(v, &r, &centre, s->viewRect.x + s->viewRect.dx / 2, s->viewRect.y + s->viewRect.dy / 2) == 1) {
    MapScreen_SetScreenSize(s, rect);
    app->mapCentreX = s->viewRect.x + s->viewRect.dx / 2;
    app->mapCentreY = s->viewRect.y + s->viewRect.dy / 2;
    if (app->screenMode == MODE_MAP) {
      ops(v)->SetDrawFlags(v, app->mapOptionFlags[0] == '1' ? 0x500 : 0x100);
      MapScreen_ShowAt(s, centre.lon, centre.lat, step, angle);
    }
  } else {
    MapScreen_SetScreenSize(s, rect);
    if (app->screenMode == MODE_MAP) {
      Applet_DrawSplashScreen(app, 0);
      MapScreen_ShowCurrent(s);
    }
  }
  s->relayoutActive = 0;
  // A popup was set back to the map mode so that the redraw above would run; its mode returns only
  // now.
  if (mode == MODE_POPUP) app->screenMode = MODE_POPUP;
}
