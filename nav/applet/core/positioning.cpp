// Position requests of the applet: IPosDet asked on the applet's behalf, its answers turned into
// the own-position mark and guidance (kind 1), the route-search origin (kind 7), the location
// reply to a server page, a map centred on the position, and the notice pages when no position
// could be had. Continuous positioning re-arms itself on the shell's timers. User-interface
// thread only.
#include "nav/applet/core/positioning.h"

#include <cstring>

#include "nav/applet/core/links.h"
#include "nav/applet/res.h"
#include "nav/applet/web/applet_web.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"

namespace {

// Asks for a position, waits for the callback and hands the answer to the handler chosen at the
// start. Pos_Start fills the one PosRequest kept in the applet and asks; Pos_OnInfo judges the
// answer, calls the handler, and then either arms the retry timer, whose callback asks again, or
// stops. After a handler that answers 0 nothing is re-armed. A null posDet means that positioning
// is off. posTracking, posPaused and the screen mode steer the steps, and pendingLink must keep
// its link until the answer comes.
constexpr double kInfoUnitsToMas = 19.311905;  // 180/2^25 degree in milliseconds of arc
constexpr std::uint32_t kStatusTimeLimit = 261;
constexpr std::uint32_t kResOffRoute = 347;
// Packed as Pos_Start unpacks it: 64 * 65536 + 0 * 256 + 1 = 4194305.
constexpr std::uint32_t kOptionsOfRequests = 1u | (0u << 8) | (64u << 16);  // datum 1, unit 0, quality 64
// With this value Pos_Start leaves the quality byte of the receiver's configuration as it found
// it.
constexpr std::uint32_t kQualityUnset = 0xFFFF;
constexpr int kSettingRevise = 7;  // settings byte "revise": follow the position matched to the route
// on_location_reply_fix builds its text in the part of the buffer before this tail.
constexpr std::size_t kLinkCopy = APP_PENDING_LINK_SIZE;  // the page buffer's last kilobyte

IPosDetOps const* ops_of(IPosDet* p) { return NavOps<IPosDetOps>(p); }

// The largest angle, 180 degrees, is 2^25 units and 648000000 milliseconds of arc, which fits 32
// bits. The cast drops any fraction.
std::int32_t to_mas(std::int32_t units) {
  return static_cast<std::int32_t>(Helper_FloatOp(static_cast<double>(units), kInfoUnitsToMas, 2));
}

// Flag 5 of the map link's options lifts the positioning limits.
bool limits_lifted(MViewerApp* app) { return app->mapOptionFlags[5] == '1'; }

// Half a second while there is a route line, three seconds without one. Pos_Stop and Pos_Pause
// cancel the timer by the same function and applet pair, so both must change together.
void arm_retry(MViewerApp* app) {
  IShell_SetTimer(app->shell, Guide_HasRouteLine(app) ? 500u : 3000u, Pos_OnRetryTimer, app);
}

void notice(MViewerApp* app, int return_mode, std::uint32_t status) {
  Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, return_mode,
                         status == GPSINFO_NO_RECEIVER ? RES_STR_GPS_UNRECOGNISED : RES_STR_POS_UNCONFIRMED, nullptr);
}

// The page request that a position answer leads to: `text` into `url`, in the page view.
void send_page_request(MViewerApp* app, const char* text) {
  // A text of exactly the buffer's size is refused too, because the terminator needs a byte. The
  // test comes first so that a refused text leaves the screen mode and `url` untouched.
  if (std::strlen(text) >= sizeof app->url) return;  // does not fit: not acted on
  app->screenMode = MODE_PAGE;
  if (app->busyKindShown == 4) Applet_DrawSplashScreenPlain(app);
  app->loadingShown = 1;
  Helper_strlcpy(app->url, text, sizeof app->url);
  Browser_SendRequest(app, app->url, 1);
}

// The "&"-separated pairs of `text`, each split at its first "=" (a pair without one has an
// empty value). `visit` answers false to stop.
template <typename Visit>
void each_pair(const char* text, Visit visit) {
  // "a=1&b&c=x=y" gives a with "1", b with an empty value and c with "x=y". An empty pair, as in
  // "a&&b", is visited with an empty key. A key of 64 bytes or more, or a value that does not fit,
  // is skipped without a sign to the caller.
  while (text && *text) {
    const char* end = std::strchr(text, '&');
    const std::size_t length = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
    const char* equals = static_cast<const char*>(std::memchr(text, '=', length));
    const std::size_t key_length = equals ? static_cast<std::size_t>(equals - text) : length;
    char key[64];
    char value[APP_PENDING_LINK_SIZE];
    if (key_length < sizeof key) {
      std::memcpy(key, text, key_length);
      key[key_length] = '\0';
      const std::size_t value_length = equals ? length - key_length - 1 : 0;
      if (value_length < sizeof value) {
        if (equals) std::memcpy(value, equals + 1, value_length);
        value[value_length] = '\0';
        if (!visit(key, value, text, length)) return;
      }
    }
    text = end ? end + 1 : nullptr;
  }
}

// Appends `length` bytes of `part` to `list` (of `size` bytes), "&"-separated. -> false when it
// does not fit.
bool append_part(char* list, std::size_t size, const char* part, std::size_t length) {
  // The separator counts only when the list already holds something. With a size of 8 and "ab" in
  // the list, a part of 4 bytes needs 2 + 1 + 4 = 7 and fits; one of 5 needs 8 and is refused,
  // with the list unchanged.
  const std::size_t used = std::strlen(list);
  const std::size_t needed = used + (used ? 1 : 0) + length;
  if (needed >= size) return false;
  if (used) list[used] = '&';
  std::memcpy(list + used + (used ? 1 : 0), part, length);
  list[needed] = '\0';
  return true;
}

// Comma field n (from 1) of `text` into `out`.
void comma_field(const char* text, int n, char* out, std::size_t size) {
  Util_GetField(text, n, ',', out, static_cast<int>(size), 0);
}

// ---- Handlers ----

int on_navigation_success(PosRequest* request);

// Answers 0 once it has stopped positioning and put up a notice, and 1 when Pos_OnInfo may go on
// to the next try. A failure is normally tolerated during tracking: it is counted, and posLost
// stays set until a new fix arrives.
int on_navigation_fix(int failed, PosRequest* request) {
  MViewerApp* app = request->owner;
  const std::uint32_t status = request->info.status;
  if (failed) {
    ++app->posFailCount;
    app->posLost = 1;
    // Three cases give up at once: a request that does not repeat, a failure while the positioning
    // screen is still up, and the 30th failure in a row. Lifting the limits removes just the
    // third.
    if (!app->posTracking || app->screenMode == MODE_POSITIONING || (app->posFailCount >= 30 && !limits_lifted(app))) {
      Pos_Stop(app);
      Guide_Stop(app);
      notice(app, MODE_MAP, status);
      return 0;
    }
    // This status does not come from the receiver: Pos_OnInfo puts it on an otherwise good fix
    // that is past the time limit.
    if (status == kStatusTimeLimit) {
      Pos_Stop(app);
      Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, RES_STR_POS_OLD, nullptr);
      return 0;
    }
    // A refused request reaches this point with status 0 from Pos_OnRetryTimer; it is counted but
    // causes no redraw.
    if (status != 0 && app->screenMode == MODE_MAP) {
      if (app->map && app->map->viewer) IMViewer_SetDrawFlags(app->map->viewer, 0x100);
      MapScreen_ShowCurrent(app->map);
    }
    return 1;
  }
  return on_navigation_success(request);
}

// Takes a good fix through the track, the own-position mark, the heading, guidance and finally the
// map. Each stage may replace the own position left by the one before, so the order decides what
// is shown. on_fix_kind10 also runs it for its single fix.
int on_navigation_success(PosRequest* request) {
  MViewerApp* app = request->owner;
  const GpsInfo& info = request->info;
  // The return comes before the counters are cleared, so a repeated fix neither counts as a
  // failure nor ends a run of failures.
  if (info.timestamp == app->lastFixTime) return 1;  // a repeat of the fix the track took last
  app->posFailCount = 0;
  app->posLost = 0;
  IMViewer* viewer = app->map ? app->map->viewer : nullptr;
  std::int32_t spot = MapScreen_FindNearestSpot(app);
  std::int32_t centre = viewer ? IMViewer_GetCenterX(viewer) : -1;
  std::int32_t value = viewer ? IMViewer_GetScale(viewer) : -1;
  MapScreen_TakePendingSpot(app, &spot, &centre);
  // mapFlags[0] is the map-view flag: the view follows the own position.
  const bool following = app->screenMode == MODE_MAP && app->mapFlags[0];
  // `following` keeps the state from before this fix; screenMode becomes MODE_MAP further down and
  // could no longer tell.
  if (!following) app->mapFlags[0] = 0;
  std::int32_t longitude = to_mas(info.longitude);
  std::int32_t latitude = to_mas(info.latitude);
  // When the track refuses the fix, the previous own position takes its place, and the mark and
  // guidance below work from that.
  if (!Track_AddFix(app, longitude, latitude, info.timestamp, info.method)) {
    longitude = app->ownLongitude;
    latitude = app->ownLatitude;
  }
  MapMark mark{longitude, latitude, static_cast<std::uint16_t>(info.method == 2 ? 5 : info.method == 6 ? 3 : 4), {0, 0}};
  if (viewer) {
    // Two negative entries mean that the viewer has no own mark yet. The first fix with a viewer
    // adds one and stores its index; later fixes move that mark.
    if (app->ownMark[0] < 0 && app->ownMark[1] < 0)
      app->ownMark[0] = static_cast<std::int16_t>(IMViewer_AddMark(viewer, &mark));
    else
      IMViewer_UpdateMark(viewer, app->ownMark[0], &mark);
  }
  app->mapFlags[1] = 1;  // the position-shown flag
  // The middle of the view is stored before the map moves to the own position: x 1000 with a width
  // of 400 gives 1200. Settings_ApplyQuery reads these two fields when it goes back to the map.
  if (!following) {
    NavRect view{};
    MapScreen_GetViewRect(app->map, &view);
    app->mapCentreX = view.x + view.dx / 2;
    app->mapCentreY = view.y + view.dy / 2;
  }
  app->ownLongitude = longitude;
  app->ownLatitude = latitude;
  const bool heading_up = app->mapFlags[2] != 0;
  if (Track_GetBounds(app, 3, 35)) {
    const int heading = Track_GetHeading(app, 3, 90);
    // A negative heading means none could be had, and the old one stays. The map takes tenths of a
    // degree: 370 becomes 10 degrees and is passed on as 100.
    if (heading >= 0) {
      app->heading = heading % 360;
      if (heading_up) value = (heading % 360) * 10;
    }
  }
  // Both coordinates still 0 after the update mean that there is no matched position to take over.
  std::int32_t matched_lon = 0, matched_lat = 0, matched_heading = -1;
  switch (Guide_Update(app, &matched_lon, &matched_lat, &matched_heading)) {
    case 5:
      // Flag 3 has a second effect below: with guidance inactive it clears posTracking, and
      // Pos_OnInfo then stops instead of arming the timer. The fall-through lets the last matched
      // position be used as well.
      app->mapFlags[3] = 1;  // the two guidance-end flags
      app->mapFlags[4] = 1;
      Guide_Stop(app);
      [[fallthrough]];
    case 0:
      if (app->settings[kSettingRevise] == 1 && (matched_lon != 0 || matched_lat != 0)) {
        app->ownLongitude = matched_lon;
        app->ownLatitude = matched_lat;
        if (matched_heading >= 0) {
          app->heading = matched_heading % 360;
          if (heading_up) value = (matched_heading % 360) * 10;
        }
      }
      break;
    case 2:
      // If an announcement is possible, tracking goes on and event 0x7011 is posted. Otherwise the
      // own position is set to the route's position, a notice page is shown and positioning stops;
      // the 0 keeps Pos_OnInfo from touching it further.
      if (Guide_CanAnnounce(app)) {
        Guide_PlayAlert(app, 0);
        Applet_PostEvent(app, APPLET_CLSID, 0x7011, static_cast<std::uint16_t>(app->mapLastValues[0]), 0);
      } else {
        Voice_Play(app, 1202);
        Guide_PlayAlert(app, 0);
        app->ownLongitude = app->routeLongitude;
        app->ownLatitude = app->routeLatitude;
        Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResOffRoute, nullptr);
        Pos_Stop(app);
        return 0;
      }
      break;
    case 3:
      Voice_Play(app, 1202);
      Guide_PlayAlert(app, 0);
      break;
    case 6:
      Applet_ShowErrorText(app, APPERR_NO_MEMORY);
      return 0;
    default: break;
  }
  std::int32_t angle = app->heading;
  // The position is passed by address and may be changed by the call, so the breadcrumb and the
  // map must come after it.
  Track_CheckStopped(app, &app->ownLongitude, &app->ownLatitude, &angle);
  if (Guide_IsActive(app))
    Guide_CheckStage(app);
  else if (app->mapFlags[3])
    app->posTracking = 0;
  Track_AddBreadcrumb(app, app->ownLongitude, app->ownLatitude);
  app->screenMode = MODE_MAP;
  if (viewer) IMViewer_SetDrawFlags(viewer, 0x100);
  // A following view is redrawn in place, and new map data is asked for when the area around the
  // position is not loaded; having no viewer counts as not loaded. A view that was not following
  // is moved to the position.
  if (following) {
    MapScreen_ShowCurrent(app->map);
    if (!viewer || !IMViewer_IsAreaLoaded(viewer, app->ownLongitude, app->ownLatitude, centre))
      MapScreen_PostRedraw(app, app->ownLongitude, app->ownLatitude, centre, viewer ? IMViewer_GetCenterY(viewer) : -1);
  } else {
    if (Guide_IsNearRouteLine(app, spot)) spot = 15;
    MapScreen_ShowAt(app->map, app->ownLongitude, app->ownLatitude, spot, value);
  }
  return 1;
}

// Kind 6: the notice whatever the answer (what a good one should lead to is not settled).
int on_fix_kind6(int, PosRequest* request) {
  notice(request->owner, MODE_PAGE, request->info.status);
  return 1;
}

// Turns the receiver's method number into the code sent to servers as "fm" and "org_fm". Method 2
// goes out as 4, for instance, and a number not listed goes out as 0.
int method_code(std::uint8_t method) {
  switch (method) {
    case 1: return 3;
    case 2: return 4;
    case 3: return 5;
    case 4: return 2;
    case 5: return 1;
    default: return 0;
  }
}

// Coordinates in the finer form: milliseconds.
void coordinate(char* out, std::int32_t value, int style) { Applet_FormatCoordinate(nullptr, out, 0, value, style, 0); }

// Sends the link in pendingLink with the origin added to it. The parameters are joined with "&"
// without a test, so the link must already have its "?" and a first parameter.
int on_route_search_origin_fix(int failed, PosRequest* request) {
  MViewerApp* app = request->owner;
  if (failed) {
    notice(app, MODE_PAGE, request->info.status);
    if (Browser_IsHistoryEmpty(app)) app->startKind = 2;
    return 1;
  }
  char latitude[32], longitude[32];
  coordinate(latitude, to_mas(request->info.latitude), 0);
  coordinate(longitude, to_mas(request->info.longitude), 0);
  char text[APP_PENDING_LINK_SIZE + 160];
  const int n = Helper_snprintf(text, sizeof text, "%s&org_datum=1&org_unit=0&org_lat=%s&org_lon=%s&org_fm=%ld",
                                app->pendingLink, latitude, longitude, static_cast<long>(method_code(request->info.method)));
  // The formatter reports the length it needed, so a value of the buffer's size or more means a
  // cut text, which is dropped rather than sent.
  if (n > 0 && static_cast<std::size_t>(n) < sizeof text) send_page_request(app, text);
  return 1;
}

int on_fix_kind10(int failed, PosRequest* request) {
  MViewerApp* app = request->owner;
  if (failed) {
    // With the limits lifted the wait goes on: the 1 lets Pos_OnInfo arm the next try if tracking
    // is on.
    if (limits_lifted(app)) {
      Applet_ShowBusyIndicator(app, 3);
      return 1;
    }
    app->mapFlags[5] = 0;  // the fix-wait flag
    Pos_Stop(app);
    notice(app, MODE_MAP, request->info.status);
    return 0;
  }
  // These must be set before the call below, which reads flag 3. With posTracking cleared, this
  // one fix ends positioning: Pos_OnInfo calls Pos_Stop after the handler answers 1.
  app->mapFlags[3] = 1;
  app->mapFlags[4] = 0;
  app->posTracking = 0;
  const int answer = on_navigation_success(request);
  // The fix guidance waited for is in: the guide points of the route from here are asked for
  // next (own event 0x7012), and guidance follows their reply.
  if (answer == 1 && app->screenMode == MODE_MAP) Applet_PostEvent(app, APPLET_CLSID, 0x7012, 0, 0);
  return answer;
}

// Builds the reply address from the page's own link and sends it. Datum and unit repeat what the
// link asked for, and the unit also sets the style in which the coordinates are written.
int on_location_reply_fix(int failed, PosRequest* request) {
  MViewerApp* app = request->owner;
  const GpsInfo& info = request->info;
  if (failed) {
    notice(app, MODE_PAGE, info.status);
    return 1;
  }
  std::uint16_t date[7] = {};
  Helper_SecondsToDate(info.timestamp, date);
  char latitude[32], longitude[32];
  coordinate(latitude, to_mas(info.latitude), request->unit);
  coordinate(longitude, to_mas(info.longitude), request->unit);
  // A link that already has a "?" is continued with "&ver=1", one without with "?ver=1". The time
  // is written as 14 digits, four for the first field and two for each of the next five.
  char* text = app->pageBuffer;
  const std::size_t room = APP_PAGE_BUFFER_SIZE - kLinkCopy;
  const int n = Helper_snprintf(
      text, room, "%s%cver=%d&datum=%d&unit=%d&lat=%s&lon=%s&alt=%d&time=%04d%02d%02d%02d%02d%02d&smaj=%d&smin=%d&vert=%d&majaa=%d&fm=%d",
      app->pendingLink, std::strchr(app->pendingLink, '?') ? '&' : '?', 1, request->datum, request->unit, latitude, longitude,
      static_cast<int>(info.altitude), date[0], date[1], date[2], date[3], date[4], date[5],
      static_cast<int>(info.major_uncertainty), static_cast<int>(info.minor_uncertainty),
      static_cast<int>(info.vertical_uncertainty), static_cast<int>(info.major_angle), method_code(info.method));
  if (n > 0 && static_cast<std::size_t>(n) < room) send_page_request(app, text);
  return 1;
}

int on_map_position_fix(int failed, PosRequest* request) {
  MViewerApp* app = request->owner;
  // Pos_ShowMapAtPosition starts in continuous mode, but one answer is enough; clearing the flag
  // first makes Pos_OnInfo stop afterwards, whether or not the fix was good.
  app->posTracking = 0;
  if (failed) {
    notice(app, MODE_PAGE, request->info.status);
    return 1;
  }
  Pos_OnMapPositionFix(app, to_mas(request->info.longitude), to_mas(request->info.latitude));
  return 1;
}

}  // namespace

// ---- Requests ----

int Pos_Start(MViewerApp* app, std::uint32_t options, int return_mode, int config_mode, int stay_on_map,
              int keep_start_time, PosHandler handler) {
  // A cleared start time makes the next good fix the new start of the time limit. A caller that
  // keeps it lets the limit run on across requests.
  app->posHandler = handler;
  if (!keep_start_time) app->posFirstFixTime = 0;
  app->posPaused = 0;
  // A running or still pending request is ended first, which also releases its IPosDet, and a new
  // one is made below. An idle one, as Pos_Pause may leave it, is used again.
  if (app->posDet && (app->posTracking || app->posRequest.callback.cancel)) Pos_Stop(app);
  Track_Reset(app);
  if (!app->posDet) {
    void* made = nullptr;
    if (IShell_CreateInstance(app->shell, CLSID_POSDET, &made) != NAV_SUCCESS || !made) return 6;
    app->posDet = static_cast<IPosDet*>(made);
  }
  // The request lives in the applet and not on the stack, because the callback uses it after this
  // function has returned.
  PosRequest& request = app->posRequest;
  request.owner = app;
  request.callback.notify = Pos_OnInfo;
  request.callback.notify_data = &request;
  GpsConfig config{};
  ops_of(app->posDet)->GetGPSConfig(app->posDet, &config);
  // Starting from the present configuration keeps the fields that this mode does not set, and
  // SetGPSConfig is called only if something differs.
  GpsConfig wanted = config;
  switch (config_mode) {
    case 0:
      wanted.mode = GPS_MODE_ONE_SHOT;
      wanted.timeout_s = 55;
      break;
    case 1:
      wanted.mode = 1;
      wanted.timeout_s = 1;
      break;
    case 2:
      wanted.mode = 4;
      wanted.timeout_s = 1;
      break;
    default: break;
  }
  if (config_mode >= 0 && config_mode <= 2) {
    wanted.reserved = 0xFFFF;
    wanted.options[0] = 1;
  }
  const std::uint32_t quality = options >> 16;
  // The byte keeps the low 8 bits of the quality: 64 stays 64, while 256 would become 0.
  if (quality != kQualityUnset) wanted.options[1] = static_cast<std::uint8_t>(quality);
  if (std::memcmp(&wanted, &config, sizeof config) != 0) ops_of(app->posDet)->SetGPSConfig(app->posDet, &wanted);
  // Set before the request goes out, because Pos_OnInfo chooses by the screen mode and hides the
  // busy indicator by it.
  app->screenMode = stay_on_map ? MODE_MAP : MODE_POSITIONING;
  app->prevScreenMode = static_cast<std::uint8_t>(return_mode);
  request.datum = static_cast<std::uint8_t>(options & 0xFF);
  request.unit = static_cast<std::uint8_t>((options >> 8) & 0xFF);
  if (app->web) GzipWeb_Reset(app->web);
  const int result = ops_of(app->posDet)->GetGPSInfo(app->posDet, 0, 0, 0, &request.callback);
  if (result == 0) {
    // Tracking starts once the request has been accepted, and for configuration mode 2 alone; the
    // other modes end after one answer.
    if (config_mode == 2) app->posTracking = 1;
    if (!stay_on_map) Applet_ShowBusyIndicator(app, 3);
  } else {
    Guide_Stop(app);
  }
  return result;
}

// The kind picks the handler and is also the screen to return to, except that kinds 6 and 7 return
// to the page view when there is a page in the history. An unknown kind has no handler: its answer
// is received and dropped.
int Pos_Request(MViewerApp* app, int kind, int config_mode, int stay_on_map, int keep_start_time) {
  PosHandler handler = nullptr;
  switch (kind) {
    case 1: handler = on_navigation_fix; break;
    case MODE_POS_ACTIVEMAP: handler = on_fix_kind6; break;
    case MODE_POS_ROUTE: handler = on_route_search_origin_fix; break;
    case MODE_GUIDE_DOWNLOAD: handler = on_fix_kind10; break;
    default: break;
  }
  int return_mode = kind;
  if ((kind == MODE_POS_ACTIVEMAP || kind == MODE_POS_ROUTE) && !Browser_IsHistoryEmpty(app)) return_mode = MODE_PAGE;
  return Pos_Start(app, kOptionsOfRequests, return_mode, config_mode, stay_on_map, keep_start_time, handler);
}

void Pos_OnInfo(void* data) {
  auto* request = static_cast<PosRequest*>(data);
  MViewerApp* app = request->owner;
  // A stopped request has no IPosDet, so a late answer ends here.
  if (!app || !app->posDet) return;
  request->callback.cancel = nullptr;  // answered: nothing left to cancel
  if (app->screenMode == MODE_POSITIONING) Applet_HideBusyIndicator(app);
  GpsInfo& info = request->info;
  // A limit of 0 is no limit: only a map screen sets one.
  if (!limits_lifted(app) && info.status == 0) {
    // The limit is measured between the fixes' own timestamps. With a first fix at 1000 and a
    // limit of 600, a fix at 1599 passes and one at 1600 gets the time-limit status, which makes
    // it count as failed.
    if (app->posFirstFixTime == 0)
      app->posFirstFixTime = info.timestamp;
    else if (app->posTimeLimit != 0 && info.timestamp - app->posFirstFixTime >= app->posTimeLimit)
      info.status = kStatusTimeLimit;
  }
  bool run = true;
  if (app->posTracking) {
    // On a page, tracking is ended. On screens other than the map and the positioning screen, an
    // answer with status 0 is not handed on, since the navigation handler would switch to the map;
    // the timer is still armed below.
    switch (app->screenMode) {
      case MODE_PAGE: Pos_Stop(app); return;
      case MODE_MAP: app->prevScreenMode = MODE_MAP; break;
      case MODE_POSITIONING: break;
      default: run = info.status != 0; break;
    }
  }
  // A usable fix needs both low bits of `fields`, status 0 and two coordinates other than 0.
  const int failed = ((info.fields & 3) == 3 && info.latitude != 0 && info.longitude != 0 && info.status == 0) ? 0 : 1;
  if (run && app->posHandler && app->posHandler(failed, request) == 0) return;
  // A handler may have stopped positioning and still answered 1, so this is tested again before
  // the timer is armed.
  if (!app->posDet) return;
  if (app->posTracking)
    arm_retry(app);
  else if (!app->posPaused)
    Pos_Stop(app);
}

void Pos_OnRetryTimer(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  if (!app->posDet) return;
  // While the map is downloading no position is asked for; the timer just runs once more.
  if (app->map && app->map->viewer && IMViewer_GetDownloadState(app->map->viewer) != 0) {
    arm_retry(app);
    return;
  }
  if (app->web) GzipWeb_Reset(app->web);
  PosRequest& request = app->posRequest;
  // A refused request brings no callback, so a failed answer is made here. Clearing `fields` keeps
  // the coordinates of the last answer from passing as a new fix.
  if (ops_of(app->posDet)->GetGPSInfo(app->posDet, 0, 0, 0, &request.callback) != 0) {
    request.info.status = 0;
    request.info.fields = 0;
    Pos_OnInfo(&request);
  }
}

// The counterpart of Pos_Pause. After Pos_Stop there is no IPosDet left, and the call does
// nothing.
void Pos_ScheduleRetry(MViewerApp* app) {
  if (!app->posDet) return;
  app->posPaused = 0;
  app->posTracking = 1;
  arm_retry(app);
}

// The pending callback is cancelled before IPosDet is released, so that no answer comes from a
// released object. A second call returns at once. The handler stays stored, and so does posPaused.
void Pos_Stop(MViewerApp* app) {
  if (!app->posDet) return;
  EnvCallback& callback = app->posRequest.callback;
  if (callback.cancel) callback.cancel(&callback);
  Nav_ReleaseAndClear(app->posDet);
  app->posTracking = 0;
  app->posFailCount = 0;
  app->posLost = 0;
  IShell_CancelTimer(app->shell, Pos_OnRetryTimer, app);
}

// Unlike Pos_Stop this keeps IPosDet for Pos_ScheduleRetry, and leaves posLost, so Pos_IsFixing
// gives the same answer during the pause.
void Pos_Pause(MViewerApp* app) {
  if (!app->posTracking) return;
  app->posTracking = 0;
  app->posFailCount = 0;
  EnvCallback& callback = app->posRequest.callback;
  if (callback.cancel) callback.cancel(&callback);
  IShell_CancelTimer(app->shell, Pos_OnRetryTimer, app);
  app->posPaused = 1;
}

int Pos_IsTracking(MViewerApp* app) { return app->posTracking; }

// posLost is set by a failed navigation answer, not by the start, so this is still 0 while the
// first answer is awaited.
int Pos_IsFixing(MViewerApp* app) { return (app->posTracking || app->posPaused) && app->posLost ? 1 : 0; }

// ---- Links ----

int Pos_HandleGpsLink(MViewerApp* app, const char* link) {
  if (!link || !app->pageBuffer) return 0;
  // The link is copied first: it is often `pendingLink` itself, which the "url" field replaces.
  char* copy = app->pageBuffer + APP_PAGE_BUFFER_SIZE - kLinkCopy;
  const std::size_t length = strnlen(link, kLinkCopy);
  if (length >= kLinkCopy) return 0;  // does not fit: not acted on
  std::memmove(copy, link, length + 1);
  if (std::strncmp(copy + std::strlen("device:"), "gpsmap", 6) == 0) return Pos_ShowMapAtPosition(app, copy);
  int datum = 0, unit = 0;
  std::uint32_t quality = kQualityUnset;
  bool target = false;
  app->pendingLink[0] = '\0';
  // The parameters begin after 14 characters, the length of "device:gpsmap?". A link no longer
  // than that has none, and so no target.
  each_pair(length > 14 ? copy + 14 : "", [&](const char* key, const char* value, const char*, std::size_t) {
    if (std::strcmp(key, "url") == 0) {
      // An address that decodes to nothing does not count as a target; if the field is repeated,
      // the last one holds.
      Util_UrlDecode(app->shell, value, app->pendingLink, sizeof app->pendingLink);
      target = app->pendingLink[0] != '\0';
    } else if (std::strcmp(key, "datum") == 0) {
      datum = std::strcmp(value, "1") == 0 ? 1 : 0;
    } else if (std::strcmp(key, "unit") == 0) {
      unit = std::strcmp(value, "1") == 0 ? 1 : 0;
    } else if (std::strcmp(key, "qos") == 0) {
      // The mask makes "-1" into 65535, which is the value for an unset quality.
      quality = static_cast<std::uint32_t>(Helper_atoi(value)) & 0xFFFF;
    }
    return true;
  });
  if (!target) return 0;  // nowhere to send the position
  // Datum 1, unit 1 and quality 64 pack to 1 + 256 + 4194304 = 4194561.
  return Pos_Start(app, static_cast<std::uint32_t>(datum) | (static_cast<std::uint32_t>(unit) << 8) | (quality << 16),
                   MODE_PAGE, 0, 0, 0, on_location_reply_fix);
}

int Pos_ShowMapAtPosition(MViewerApp* app, const char* link) {
  const std::size_t length = strnlen(link, sizeof app->pendingLink);
  if (length >= sizeof app->pendingLink) return 0;  // does not fit: not acted on
  // A move, because `link` may be pendingLink itself. The link waits there for
  // Pos_OnMapPositionFix.
  std::memmove(app->pendingLink, link, length + 1);
  return Pos_Start(app, kOptionsOfRequests, MODE_PAGE, 2, 0, 0, on_map_position_fix);
}

int Pos_OnMapPositionFix(MViewerApp* app, std::int32_t longitude, std::int32_t latitude) {
  if (app->pageBuffer) std::memset(app->pageBuffer, 0, APP_PAGE_BUFFER_SIZE);
  // The present scale and zoom, angle 0 and an icon of kind 10001 at the position are the
  // defaults; the link's own fields replace them.
  long scale = app->mapScale, zoom = app->mapZoom;
  char angle[APP_PENDING_LINK_SIZE] = "MapAngle=0";
  char icon[APP_PENDING_LINK_SIZE + 64];
  Helper_snprintf(icon, sizeof icon, "Icon0=10001,%li,%li,,,1,0", static_cast<long>(longitude), static_cast<long>(latitude));
  char icons[APP_PENDING_LINK_SIZE] = "";
  char routes[APP_PENDING_LINK_SIZE] = "";
  char para[APP_PENDING_LINK_SIZE] = "";
  bool fits = true;
  const std::size_t length = std::strlen(app->pendingLink);
  each_pair(length > 14 ? app->pendingLink + 14 : "", [&](const char* key, const char* value, const char* pair,
                                                          std::size_t pair_length) {
    if (std::strcmp(key, "MapScale") == 0) {
      scale = Helper_atoi(value);
    } else if (std::strcmp(key, "MapZoom") == 0) {
      zoom = Helper_atoi(value);
    } else if (std::strcmp(key, "MapAngle") == 0) {
      // No length test is needed: the pair is a piece of pendingLink, which is no larger than this
      // buffer. The same holds for "Para".
      std::memcpy(angle, pair, pair_length);
      angle[pair_length] = '\0';
    } else if (std::strcmp(key, "Icon0") == 0) {
      // Kind, label and fields 6 and 7 are kept, the coordinates are replaced by the position, and
      // field 5 is emptied. "5,1,2,Home,x,300,0" becomes 5, the position, Home, an empty field,
      // 300 & 0xFF = 44, and 0. This case must come before the test for "Icon", which would match
      // it too.
      char kind[64], label[APP_PENDING_LINK_SIZE], sixth[64], seventh[64];
      comma_field(value, 1, kind, sizeof kind);
      comma_field(value, 4, label, sizeof label);
      comma_field(value, 6, sixth, sizeof sixth);
      comma_field(value, 7, seventh, sizeof seventh);
      const int n = Helper_snprintf(icon, sizeof icon, "Icon0=%li,%li,%li,%s,,%li,%li", static_cast<long>(Helper_atoi(kind)),
                                    static_cast<long>(longitude), static_cast<long>(latitude), label,
                                    static_cast<long>(Helper_atoi(sixth) & 0xFF), static_cast<long>(Helper_atoi(seventh) & 0xFF));
      fits = fits && n > 0 && static_cast<std::size_t>(n) < sizeof icon;
    } else if (std::strncmp(key, "Icon", 4) == 0) {
      fits = fits && append_part(icons, sizeof icons, pair, pair_length);
    } else if (std::strncmp(key, "Route", 5) == 0) {
      fits = fits && append_part(routes, sizeof routes, pair, pair_length);
    } else if (std::strcmp(key, "Para") == 0) {
      // The copy holds "Para=" before the value, so the fifth character of the value is at 5 + 4 =
      // 9: "Para=00001" becomes "Para=00003".
      std::memcpy(para, pair, pair_length);
      para[pair_length] = '\0';
      // The fifth character of the value: "1" becomes "3".
      if (std::strlen(value) >= 5 && para[5 + 4] == '1') para[5 + 4] = '3';
    }
    return true;
  });
  if (!fits) return 0;
  // Empty groups still leave their "&", so a link without further icons, routes or "Para" ends in
  // "&&&".
  const int n = Helper_snprintf(app->url, sizeof app->url,
                                "device:mapone?MapCenterX=%li&MapCenterY=%li&MapScale=%li&MapZoom=%li&%s&%s&%s&%s&%s",
                                static_cast<long>(longitude), static_cast<long>(latitude), scale, zoom, angle, icon, icons,
                                routes, para);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof app->url) {
    // Emptied so that no cut link stays behind in `url`.
    app->url[0] = '\0';
    return 0;  // does not fit: not acted on
  }
  MapOne_OpenUrl(app, app->url);
  return 1;
}
