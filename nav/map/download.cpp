// The guide-point download: the request for the guide points of the current leg, sent to the
// viewer's server, its reply read into a buffer of its own and copied into the guide-point block,
// the 30 s time-out, the busy indicator, and what follows success (guidance begins, positioning
// starts) and failure (automatic re-requests, a new route search, the error pages).
#include <cstring>

#include "nav/applet/core/browser.h"
#include "nav/env/class_ids.h"
#include "nav/map/guide_reply.h"
#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"
#include "nav/web/web.h"

namespace {

using nav::viewer::MarkLineStyle;
using nav::viewer::MarkRecord;
namespace gr = guidereply;

constexpr std::int32_t kReplyCapacity = static_cast<std::int32_t>(APP_PAGE_BUFFER_SIZE);
constexpr std::uint32_t kTimeoutMs = 30000;
constexpr std::uint32_t kSubmitPlain = 3, kSubmitDirection = 65539;
constexpr std::uint32_t kWalking = 255;
constexpr int kSettingAutoSearch = 11;
constexpr int kPageTooFar = 342, kPageBusy = 332;
constexpr std::uint16_t kEventNewSearch = 0x7011, kEventRequestAgain = 0x7012;
constexpr std::uint16_t kTooFar = 0xFFFF;

const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }

// Appends at the end of what the URL already holds, and leaves it unchanged once no room is left
// for another character. All values travel as long, so a format may use only long conversions;
// unused trailing values stay 0.
void append(char* url, std::size_t size, const char* format, long a, long b = 0, long c = 0, long d = 0) {
  const std::size_t used = std::strlen(url);
  if (used + 1 >= size) return;
  Helper_snprintf(url + used, size - used, format, a, b, c, d);
}

void on_download(void* data);
void on_timeout(void* data);

// The applet comes back through WOPT_HANDLER_CTX. Once Guide_EndDownload has cleared
// requestRunning, a late status report does not bring the busy indicator back.
void on_status(std::uintptr_t data, std::int32_t, std::int32_t) {
  auto* app = reinterpret_cast<MViewerApp*>(data);
  if (app->requestRunning) Applet_ShowBusyIndicatorOnce(app, 0);
}

bool auto_search(MViewerApp* app) { return app->settings[kSettingAutoSearch] != 0 && Guide_IsRouteLineEnd(app) == 0; }

}  // namespace

// ---- The request ----

void Guide_RequestGuidePoints(MViewerApp* app, std::uint32_t, std::uint32_t demo) {
  // Each early return here comes before the screen mode changes, so a missing viewer, route line
  // or mark leaves the applet on its present screen with no download begun.
  MapSession* s = app ? app->map : nullptr;
  IMViewer* v = s ? s->viewer : nullptr;
  if (!v) return;
  GuideRequest request{};
  std::uint32_t from = 0, to = 0, kind = 0;
  if (RouteLine_Get(app, s->routeLine, &from, &to, &kind, &request.style) != 1) return;
  request.fromMark.size = request.toMark.size = nav::viewer::kMarkPlainBytes;
  if (ops(v)->GetMark(v, static_cast<int>(from), &request.fromMark) != 1 ||
      ops(v)->GetMark(v, static_cast<int>(to), &request.toMark) != 1)
    return;
  request.posLon = app->ownLongitude;
  request.posLat = app->ownLatitude;
  request.heading = -1;
  // This flag reaches demoEnabled in Guide_StartDownload, and Demo_Start tests it after the reply
  // to choose between the demonstration and real positioning.
  request.demoFlag = static_cast<std::uint8_t>(demo ? 1 : 0);
  request.fromLon = request.fromMark.lon;
  request.fromLat = request.fromMark.lat;
  request.toLon = request.toMark.lon;
  request.toLat = request.toMark.lat;
  request.method = static_cast<std::int32_t>(kind);
  request.spare[0] = request.spare[1] = 0xFFFF;
  if (Engine_AtLeast(app, "2.0.0.0")) {
    std::memset(s->vicsStamp, 0, sizeof s->vicsStamp);
    ops(v)->GetVicsStamp(v, s->vicsStamp, sizeof s->vicsStamp);
    // The last byte is forced to zero so that the stamp ends inside its buffer. An empty stamp
    // leaves request.vics zeroed, and the URL then carries no vics parameter.
    s->vicsStamp[sizeof s->vicsStamp - 1] = 0;
    if (s->vicsStamp[0]) Util_StrCopyN(request.vics, s->vicsStamp, sizeof request.vics);
  }
  const char* server = ops(v)->GetServerUrl(v);
  Util_StrCopyN(request.serverUrl, server ? server : "", sizeof request.serverUrl);
  app->screenMode = MODE_GUIDE_DOWNLOAD;
  app->prevScreenMode = MODE_MAP;
  Guide_StartDownload(app, &request);
}

void Guide_StartDownload(MViewerApp* app, const GuideRequest* request) {
  // Readies the state the reply's handling depends on, then sends. Clearing refusedStart keeps a
  // 0xFFFF from an earlier reply from turning a time-out of this request into a "too far" failure.
  MapSession* s = app->map;
  // The head's fields the failure path reads; the block itself changes only with a reply taken.
  s->guidePoints.refusedStart = 0;
  s->demo.demoEnabled = request->demoFlag;
  s->navFlagB = 0;
  Pos_Stop(app);
  Guide_BuildRequestUrl(app, request->style.type == 3 ? kSubmitDirection : kSubmitPlain, request);
}

// Builds the URL in app->url and also sends the request, so a caller must have set the screen mode
// and the demonstration flag before. Every outcome, even an immediate failure, goes through
// Guide_OnGuidePointResult and then Guide_EndDownload.
void Guide_BuildRequestUrl(MViewerApp* app, std::uint32_t submit, const GuideRequest* request) {
  MapSession* s = app->map;
  char* url = app->url;
  const std::size_t size = sizeof app->url;
  Util_StrCopyN(url, request->serverUrl, static_cast<int>(size));
  // A server URL that already has a query is continued with "&"; otherwise "?" opens one. The
  // later parameters can therefore all begin with "&".
  Helper_strlcat(url, std::strchr(url, '?') ? "&" : "?", size);
  append(url, size, "CLASSID=0x%08lX", static_cast<long>(IShell_ActiveApplet(app->shell)));
  append(url, size, "&SUBMIT%li=1", static_cast<long>(submit));
  append(url, size, "&CPOS=%ld.%ld.%ld", request->posLon, request->posLat, request->heading);
  // Style type 3 gives SUBMIT65539 and adds the direction as a last number of POS1; other types
  // give SUBMIT3 and end POS1 at the start detail.
  if (submit == kSubmitDirection)
    append(url, size, "&POS1=%ld.%ld.0.0..%ld.%ld", request->fromLon, request->fromLat, request->style.startDetail,
           request->style.direction);
  else
    append(url, size, "&POS1=%ld.%ld.0.0..%ld", request->fromLon, request->fromLat, request->style.startDetail);
  append(url, size, "&POS2=%ld.%ld.0.0..%ld", request->toLon, request->toLat, request->style.goalDetail);
  append(url, size, "&_zv_mthd=%ld", request->method);
  if (request->vics[0]) {
    Helper_strlcat(url, "&vics=", size);
    // One byte longer than the field, so the copy still ends in a zero when the stamp fills
    // request->vics completely.
    char vics[sizeof request->vics + 1] = {};
    std::memcpy(vics, request->vics, sizeof request->vics);
    Helper_strlcat(url, vics, size);
  }
  append(url, size, "&GPOPT=%ld", static_cast<std::uint32_t>(request->method) == kWalking ? 48L : 2355L);
  append(url, size, "&MXSZ=%ld", static_cast<long>(kReplyCapacity));

  GuideDownloadState& d = s->download;
  // The request takes the applet's one web record: one still running there (a page, or guide
  // points asked for before) ends first, or its late answer would land in this request's slot.
  if (d.running) Guide_EndDownload(app);
  else if (app->requestRunning || app->webCallback.cancel) Browser_EndRequest(app);
  // Cleared only after the earlier request has ended, because ending it calls the cancel function
  // stored in this same record.
  app->webCallback = EnvCallback{};
  app->webCallback.notify = on_download;
  app->webCallback.notify_data = app;
  d.received = 0;
  d.capacity = kReplyCapacity;
  if (!d.target) d.target = static_cast<std::uint8_t*>(Helper_Malloc(static_cast<std::size_t>(kReplyCapacity)));
  app->requestRunning = 1;
  d.running = 1;
  // Without its time-out a stalled request would hold screen mode 10 until CLR: a request whose
  // timer the shell refuses, or without a reply buffer, ends at once as failed.
  d.timerSet = d.target && IShell_SetTimer(app->shell, kTimeoutMs, on_timeout, app) == 0 ? 1 : 0;
  if (!d.timerSet || !s->web) {
    Guide_OnGuidePointResult(app, 1);
    Guide_EndDownload(app);
    return;
  }
  NavOps<IWebOpsTable>(s->web)->GetResponse(s->web, &app->webResponse, &app->webCallback, url, WOPT_HANDLER_CTX,
                                            reinterpret_cast<std::uintptr_t>(app), WOPT_ON_STATUS,
                                            reinterpret_cast<std::uintptr_t>(&on_status), WOPT_END);
}

// ---- The reply ----

namespace {

bool type_is(const std::uint8_t* reply, const char* type, std::size_t n) {
  return std::memcmp(reply + gr::kTypeAt, type, n) == 0;
}

void on_timeout(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  if (!app->map || !app->map->download.running) return;
  // The one-shot timer has fired, so there is nothing left to cancel. With the response released,
  // Guide_OnDownload finds no info and takes its failure path, which keeps the clean-up in one
  // place.
  app->map->download.timerSet = 0;
  Nav_ReleaseAndClear(app->webResponse);
  Guide_OnDownload(app);
}

void on_download(void* data) { Guide_OnDownload(static_cast<MViewerApp*>(data)); }

}  // namespace

// Runs once for each notification and reads one piece at a time. A positive count or -2 (nothing
// to read yet) re-arms the callback and returns; 0 ends the reply, and another negative value
// counts as failure.
void Guide_OnDownload(MViewerApp* app) {
  MapSession* s = app->map;
  if (!s || !s->download.running) return;
  GuideDownloadState& d = s->download;
  bool failed = true;
  const WebRespInfo* info = app->webResponse ? IWebResponse_GetInfo(app->webResponse) : nullptr;
  if (info && info->status > 0 && d.target) {
    // One byte is kept back for the zero written at the end: with a capacity of 1000 and 600
    // received, 399 may be read. A full buffer gives 0 without a read, so what has arrived is then
    // judged as the whole reply.
    const std::int32_t room = d.capacity - d.received - 1;
    const std::int32_t got = info->body && room > 0 ? AStream_Read(info->body, d.target + d.received, room) : 0;
    if (got == -2 || got > 0) {
      if (got > 0) d.received += got > room ? room : got;
      ISource_Readable(info->body, &app->webCallback);
      return;
    }
    if (got == 0) {
      d.target[d.received] = 0;
      const std::uint8_t* reply = d.target;
      const auto length = static_cast<std::size_t>(d.received);
      if (info->status == 200 && length >= gr::kHeaderBytes) {
        // A reply of type GV or REROUTE brings no new points here; it succeeds only if the block
        // still holds some from an earlier reply. GUIDEPOINT alone is parsed.
        if (reply[gr::kTypeAt] == 'G' && reply[gr::kTypeAt + 1] == 'V') failed = !s->guidePoints.hasPoints;
        else if (type_is(reply, "REROUTE", 7)) failed = !s->guidePoints.hasPoints;
        else if (type_is(reply, "GUIDEPOINT", 10)) failed = Guide_ParseGuidePoints(app, reply, length) != 1;
      }
    }
  }
  Guide_OnGuidePointResult(app, failed ? 1 : 0);
  Guide_EndDownload(app);
}

namespace {

// The route geometry holds what every road record points to: its links, each link's coordinates,
// and for every point but the first guided one the coordinate before its list.
bool geometry_fits(const std::uint8_t* roads, unsigned points, unsigned start, const std::uint8_t* geometry,
                   std::uint64_t size) {
  for (unsigned i = 0; i < points; ++i) {
    const gr::GuideRoad road = gr::ReadRoad(roads + i * gr::kRoadBytes);
    if (road.linkOffset == gr::kNone || road.coordOffset == gr::kNone) continue;
    if (!geometry) return false;
    // Computed in 64 bits, since an offset near the 32-bit limit plus the links' size would wrap
    // and pass the comparison.
    if (road.linkOffset + static_cast<std::uint64_t>(road.linkCount) * gr::kLinkBytes > size) return false;
    if (road.coordOffset > size) return false;
    if (i != start && road.coordOffset < gr::kCoordBytes) return false;
    // The walk's coordinate list; for the points after the first guided one it begins with the
    // previous point's last coordinate, the entry before coordOffset.
    const std::uint64_t list = i != start ? road.coordOffset - gr::kCoordBytes : road.coordOffset;
    bool based = false;
    std::int64_t base = 0;
    for (unsigned k = 0; k < road.linkCount; ++k) {
      const gr::RouteLink link = gr::ReadLink(geometry + road.linkOffset + k * gr::kLinkBytes);
      if (link.firstCoord == -1) continue;
      // Coordinate indexes count from the point's first link that has coordinates. With links 40
      // to 43 and 43 to 45 the base is 40, and the list must hold 45 - 40 + 1 = 6 coordinates.
      if (!based) {
        base = link.firstCoord;
        based = true;
      }
      // An index below the base would read before the list, and a last index below the first would
      // make the size calculation meaningless.
      if (link.firstCoord < base || link.lastCoord < link.firstCoord) return false;
      if (list + (static_cast<std::uint64_t>(link.lastCoord - base) + 1) * gr::kCoordBytes > size)
        return false;
    }
  }
  return true;
}

bool present(std::uint32_t offset, std::uint32_t size) { return size != 0 && offset != 0 && offset != gr::kNone; }

bool part_fits(std::uint32_t offset, std::uint32_t size, std::uint32_t room, std::size_t length) {
  // Offsets count from the directory, not from the start of the reply. The room is the
  // destination's size, so both the read and the later copy are bounded.
  return size <= room && gr::kDirectoryAt + static_cast<std::uint64_t>(offset) + size <= length;
}

}  // namespace

// Checks everything, allocates, and only then copies, so a refused reply leaves the earlier points
// and geometry usable. Returns 1 when the reply was taken; the one field a refusal may change is
// refusedStart.
int Guide_ParseGuidePoints(MViewerApp* app, const std::uint8_t* reply, std::size_t length) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !reply || length < gr::kDirectoryAt) return 0;
  GuidePointBlock& b = s->guidePoints;
  const std::uint8_t* head = reply + gr::kHeadAt;
  const unsigned count = gr::PointCount(head);
  const unsigned start = gr::StartIndex(head);
  // Stored before the checks because a refusal is when it matters: a start of 0xFFFF is how
  // Guide_OnGuidePointResult recognises "too far". A count of 0 is refused too, as no start lies
  // below it.
  b.refusedStart = static_cast<std::uint16_t>(start);
  if (gr::CheckWord(head) != 0 || count > kGuidePointLimit || start >= count) return 0;
  if (length < gr::kPointsAt) return 0;
  std::uint32_t dir[8];
  // Four pairs of offset and size: points, names, roads, geometry. The eight words take 32 bytes,
  // which is the offset the point table is checked at; its own offset word is not used.
  for (int i = 0; i < 8; ++i) dir[i] = gr::u32(reply + gr::kDirectoryAt + 4 * i);
  // The point table is always there, right after the directory.
  if (dir[1] < count * gr::kPointBytes || !part_fits(32, dir[1], sizeof b.gpPoints, length)) return 0;
  const bool names = present(dir[2], dir[3]), roads = present(dir[4], dir[5]), geometry = present(dir[6], dir[7]);
  if (names && !part_fits(dir[2], dir[3], sizeof b.gpNames, length)) return 0;
  if (roads && !part_fits(dir[4], dir[5], sizeof b.gpRoads, length)) return 0;
  if (geometry && !part_fits(dir[6], dir[7], 0xFFFFFFFFu, length)) return 0;
  // The road records guidance will walk: those of this reply, or the block's when it has none.
  std::uint8_t roadTable[sizeof b.gpRoads];
  std::memcpy(roadTable, b.gpRoads, sizeof roadTable);
  if (roads) std::memcpy(roadTable, reply + gr::kDirectoryAt + dir[4], dir[5]);
  // Roads and geometry may come separately, so new roads are checked against the geometry already
  // held, and new geometry against the roads already held. A mismatched pair would send the route
  // walk outside the buffer.
  const std::uint8_t* geo = geometry ? reply + gr::kDirectoryAt + dir[6] : s->guidance.routeBuffer;
  const std::uint64_t geoSize = geometry ? dir[7] : (s->guidance.routeBuffer ? s->guidance.routeSize : 0);
  if (roads || geometry) {
    if (roads && dir[5] < count * gr::kRoadBytes) return 0;
    if (!geometry_fits(roadTable, count, start, geo, geoSize)) return 0;
  }
  std::uint8_t* buffer = nullptr;
  // Allocated before the block is touched: if memory runs out, the old route stays whole.
  if (geometry) {
    buffer = static_cast<std::uint8_t*>(NAV_ALLOC(dir[7]));
    if (!buffer) return 0;
    std::memcpy(buffer, reply + gr::kDirectoryAt + dir[6], dir[7]);
  }
  std::memcpy(b.gpHead, head, sizeof b.gpHead);
  std::memcpy(b.gpDirectory, dir, sizeof b.gpDirectory);
  std::memcpy(b.gpPoints, reply + gr::kPointsAt, dir[1]);
  if (names) std::memcpy(b.gpNames, reply + gr::kDirectoryAt + dir[2], dir[3]);
  if (roads) std::memcpy(b.gpRoads, roadTable, dir[5]);
  if (geometry) {
    // Guidance owns the route buffer. The old one is freed only here, after the last check that
    // reads it and the last possible refusal.
    Helper_Free(s->guidance.routeBuffer);
    s->guidance.routeBuffer = buffer;
    s->guidance.routeSize = dir[7];
  }
  b.hasPoints = 1;
  return 1;
}

// ---- After the download ----

void Guide_OnGuidePointResult(MViewerApp* app, int failed) {
  MapSession* s = app->map;
  if (!failed) {
    s->retryCount = 0;
    app->prevScreenMode = MODE_MAP;
    Applet_ReturnToPreviousScreen(app);
    // Guidance begins before the demonstration, which walks its points. Demo_Start returns 0 when
    // no demonstration was asked for or its timer was refused, and positioning is requested
    // instead.
    Guide_Begin(app);
    if (!Demo_Start(app)) {
      const int result = Pos_Request(app, 1, 2, 1, 0);
      if (result != 0) Applet_ShowRequestError(app, result, 1);
    }
    return;
  }
  const bool tooFar = s->guidePoints.refusedStart == kTooFar;
  if (auto_search(app) && tooFar) {
    s->retryCount = 0;
    Applet_PostEvent(app, APPLET_CLSID, kEventNewSearch, kTooFar, 0);
    return;
  }
  // Counted from 0, the first five failures in a row each post another request, and the sixth
  // shows a page. guideRequested stays set meanwhile and is cleared only on giving up.
  if (auto_search(app) && s->retryCount < 5) {
    s->retryCount += 1;
    Applet_PostEvent(app, APPLET_CLSID, kEventRequestAgain, 0, 0);
    return;
  }
  s->retryCount = 0;
  s->guideRequested = 0;
  if (tooFar) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kPageTooFar, nullptr);
  } else {
    Pos_Stop(app);
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kPageBusy, nullptr);
  }
}

// Shared by success, failure, time-out and cancelling. The callback is cancelled before the
// response is released, so no notification follows for a response that is gone; clearing running
// makes a late Guide_OnDownload return at once.
void Guide_EndDownload(MViewerApp* app) {
  MapSession* s = app->map;
  if (app->webCallback.cancel) app->webCallback.cancel(&app->webCallback);
  Nav_ReleaseAndClear(app->webResponse);
  if (s->download.timerSet) IShell_CancelTimer(app->shell, on_timeout, app);
  s->download.timerSet = 0;
  s->download.running = 0;
  Helper_Free(s->download.target);
  s->download.target = nullptr;
  app->requestRunning = 0;
  Applet_HideBusyIndicator(app);
}

void Guide_CancelDownload(MViewerApp* app) {
  MapSession* s = app ? app->map : nullptr;
  if (!s) return;
  // Reset even when nothing is running, since a repeat request may be posted but not yet sent; the
  // next failure then has its full five tries.
  s->retryCount = 0;
  if (s->download.running) Guide_EndDownload(app);
}

int Guide_HandleDownloadModeEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t) {
  MapSession* s = app ? app->map : nullptr;
  // CLR works only while a request runs. The download ends before the return to the map. The
  // result is 1 for every event, whether or not it was acted on.
  if (s && event == EVT_KEY && key == KEY_CLR && app->requestRunning == 1) {
    s->retryCount = 0;
    Guide_EndDownload(app);
    app->prevScreenMode = MODE_MAP;
    s->guideRequested = 0;
    Applet_ReturnToPreviousScreen(app);
  }
  return 1;
}
