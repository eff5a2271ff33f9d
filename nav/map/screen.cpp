// The map screen as the viewer reports to it: downloads finished, failed or cancelled, drawings
// finished, no map data, no route and server pages; the furniture the map screen draws over the
// map (own position, title band, positioning icon, cursor line and cross-hair, information
// texts); what waits for a draw (guidance and positioning); and the map menu (screen mode 2).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/positioning.h"
#include "nav/applet/image/image_util.h"
#include "nav/applet/res.h"
#include "nav/env/class_ids.h"
#include "nav/map/map.h"
#include "nav/mapviewer/mviewer.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"

namespace {

// This and kSettingTrack are indexes into app->settings. The value at kSettingNoBusyRedraw must be
// 0 for MapScreen_OnDrawDone to stamp lastDrawTime.
constexpr int kSettingNoBusyRedraw = 21;
constexpr int kSettingTrack = 5;
constexpr std::uint32_t kResNetworkBusy = 332, kResNoMapData = 333, kResNoRoute = 346, kResCloseMap = 339;
constexpr std::uint32_t kResMoveOwnMark = 340, kResRerouteGuided = 351, kResReroute = 344, kResMapHelp = 364;
constexpr std::uint32_t kResArrived = 33, kResOffRoute = 1015, kResReturnOwn = 27, kResReturn = 28;
constexpr int kInfoChars = 32, kMenuChars = 64;
// The colour parts fill the upper three bytes and the lowest byte stays 0, so white is 0xFFFFFF00
// and not 0x00FFFFFF.
constexpr NavRGB kBlack = 0x00000000, kWhite = 0xFFFFFF00;
constexpr NavRGB kMenuSelected = 0x80808000, kMenuPlain = 0xD0D0D000;

const IMViewerOps* ops(IMViewer* v) { return IMViewer_Ops(v); }
// Null when the applet or its map session is missing. The small helpers below then give quiet
// answers: not downloading, draw flags 0, cache purged.
IMViewer* viewer_of(MViewerApp* app) { return app && app->map ? app->map->viewer : nullptr; }
nav::viewer::ViewRect view_rect(const NavRect& r) { return {r.x, r.y, r.dx, r.dy}; }

bool downloading(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  return v && ops(v)->GetDownloadState(v) == 1;
}
// The cache clock stands at 1 until the cache is used after its creation or a full purge.
bool purged(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  // A missing viewer counts as purged, so older_map_shown answers false and a notice is not laid
  // over a map that is not there.
  return !v || ops(v)->IsCachePurged(v) == 1;
}
std::uint32_t draw_flags(MViewerApp* app) {
  IMViewer* v = viewer_of(app);
  return v ? ops(v)->GetDrawFlags(v) : 0;
}
void set_draw_flags(MViewerApp* app, std::uint32_t flags) {
  if (IMViewer* v = viewer_of(app)) ops(v)->SetDrawFlags(v, flags);
}
NavRect view_of(MapSession* s) {
  NavRect view{};
  MapScreen_GetViewRect(s, &view);
  return view;
}
void cursor_to_centre(MViewerApp* app) {
  const NavRect view = view_of(app->map);
  app->mapCentreX = view.x + view.dx / 2;
  app->mapCentreY = view.y + view.dy / 2;
}
// A null image gives a size of 0 by 0, which lets callers add up widths without testing each image
// first.
NavImageInfo info_of(IImage* image) {
  NavImageInfo info{};
  if (image) IImage_GetInfo(image, &info);
  return info;
}

// The older map is still shown, so a notice goes over it: the map has finished opening, its
// cache holds the view and the navigation screen's pending action found the view's data.
bool older_map_shown(MViewerApp* app) { return !app->mapOpened && !purged(app) && NaviSkin_RunPending(app) == 1; }

// Drops the guidance work that waits for a map. It is called when a download or a request ends
// without one, so that MapScreen_ContinueAfterDraw does not start guidance on a later, unrelated
// draw.
void clear_guidance_bytes(MapSession* s) {
  s->guideAfterDraw = s->guidePending = s->autoGuide = s->guideRequested = s->skipFixWarning = 0;
}

// The saved pair is written by MapScreen_UpdateCursor only while nothing downloads and
// noRouteState is 0, so this undoes a move of the own position whose map could not be shown.
void back_to_saved(MViewerApp* app) {
  app->ownLongitude = app->map->savedLon;
  app->ownLatitude = app->map->savedLat;
}

// The mode is set before the map is asked for, because MapScreen_OnDrawDone leaves out the
// furniture in any mode other than MODE_MAP.
void show_map_again(MViewerApp* app) {
  app->screenMode = MODE_MAP;
  set_draw_flags(app, 0x100);
  MapScreen_ShowCurrent(app->map);
}

// The UTF-16 text of string `id` (at most `chars` characters); 0 when it is missing.
int load_text(MViewerApp* app, std::uint32_t id, char16_t* out, int chars) {
  // The size passed is in bytes and counts the terminator: 32 characters give 33 * 2 = 66. The
  // buffer at `out` must therefore hold chars + 1 units.
  out[0] = u'\0';
  return Res_LoadStringRaw(app->shell, id, out, static_cast<std::int32_t>((chars + 1) * sizeof(char16_t)));
}

}  // namespace

// ---- Notifications ----

int MapScreen_OnDownloadFailed(MViewerApp* app) {
  MapSession* s = app->map;
  // Asking again is allowed while autoGuide is set, or with option character 6 at '1' once the map
  // has finished opening (mapOpened back at 0).
  const bool may_retry = s->autoGuide || (app->mapOptionFlags[6] == '1' && !app->mapOpened);
  // Counts 0 to 4 pass, which makes five retries. The sixth failure in a row falls through to the
  // notice and answers 0, on which MapScreen_OnEngineNotify sets the count back.
  if (may_retry && s->retryCount <= 4) {
    ++s->retryCount;
    Applet_HideBusyIndicator(app);
    // Both ways of asking again answer 2: the count must survive until the download succeeds or
    // the retries give up, else the bound of five never holds.
    if (Engine_AtLeast(app, "2.0.0.0") && draw_flags(app) == 0x1000)
      Applet_PostEvent(app, APPLET_CLSID, 0x7013, 0, 0);
    else
      Applet_PostEvent(app, APPLET_CLSID, 0x700F, 1, 0);
    return 2;
  }
  back_to_saved(app);
  clear_guidance_bytes(s);
  if (older_map_shown(app)) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResNetworkBusy, nullptr);
    return 0;
  }
  // No usable map is on the screen, so positioning is stopped too, and navFlagB is cleared so that
  // a later draw does not schedule it again.
  Pos_Stop(app);
  s->navFlagB = 0;
  MapSession_SetModeFlag(app, 0);
  Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_PAGE, kResNetworkBusy, nullptr);
  return 0;
}

int MapScreen_OnDownloadCancelled(MViewerApp* app) {
  MapSession* s = app->map;
  clear_guidance_bytes(s);
  if (app->screenMode == MODE_MAP) {
    if (older_map_shown(app)) {
      set_draw_flags(app, 0x500);
      // The four pending values are longitude, latitude, zoom step and map angle in tenths of a
      // degree, in the order MapScreen_ShowAt takes them.
      MapScreen_ShowAt(s, app->pendingShowAt[0], app->pendingShowAt[1], app->pendingShowAt[2], app->pendingShowAt[3]);
      return 0;
    }
    // Answer 1 keeps the map open during a relayout. MapScreen_OnEngineNotify then leaves the
    // retry count and the busy indicator as they are, which it resets only on answer 0.
    if (s->relayoutActive) return 1;
    MapScreen_Close(app);
    return 0;
  }
  // Outside the map screen the applet closes only when the browser has no page to go back to.
  if (Browser_IsHistoryEmpty(app)) Applet_Close(app);
  return 0;
}

int MapScreen_OnNoMapData(MViewerApp* app) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  // When both the shown scale and the viewer's scale class are 4, the same place is asked for
  // again at another zoom step instead of giving a notice. This path returns before
  // clear_guidance_bytes, so guidance waiting for a draw survives until the new map is there.
  if (s->shownScale == 4 && MapViewer_ScaleClass(v) == 4 && s->noScaleFallback != 1) {
    const int step = ZoomSteps_FindNearest(app, 3, 10);
    const int angle = MapViewer_AngleTenths(v);
    if (ScreenAreas_GetLayout(app) && app->display)
      IDisplay_DrawRect(app->display, &s->bandRect, kWhite, kWhite, NAV_RECT_FILL);
    set_draw_flags(app, 0x100);
    MapScreen_ShowAt(s, app->pendingShowAt[0], app->pendingShowAt[1], step, angle);
    return 2;
  }
  if (older_map_shown(app)) {
    back_to_saved(app);
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResNoMapData, nullptr);
  } else {
    s->navFlagB = 0;
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_PAGE, kResNoMapData, nullptr);
  }
  clear_guidance_bytes(s);
  return 2;
}

int MapScreen_OnServerPage(MViewerApp* app, const char* url) {
  MapSession* s = app->map;
  // The viewer's text lives only during this call: it is copied, bounded to the applet's URL
  // buffer, and shown only as an address of the kinds a page may have.
  char copy[sizeof app->url];
  Helper_strlcpy(copy, url ? url : "", sizeof copy);
  const bool address = std::strncmp(copy, "http://", 7) == 0 || std::strncmp(copy, "https://", 8) == 0 ||
                       std::strncmp(copy, "file://", 7) == 0;
  Applet_HideBusyIndicator(app);
  // Any other text ends here with only the busy indicator hidden: position, guidance bytes and
  // screen stay as they were.
  if (!address) return 1;
  int mode = MODE_PAGE;
  if (older_map_shown(app)) {
    back_to_saved(app);
    mode = MODE_MAP;
  } else {
    s->navFlagB = 0;
    Applet_ReturnToPreviousScreen(app);
  }
  clear_guidance_bytes(s);
  Applet_ShowBuiltinPage(app, BUILTIN_TEXT_PAGE, mode, 0, copy);
  return 2;
}

// Answer 2 means that the end of the draw was dealt with by a notice, another screen, a posted
// event or an error text, and the display is not updated here. Answer 1 means that the furniture,
// the waiting work and the information texts were gone through and the display was updated.
int MapScreen_OnDrawDone(MViewerApp* app) {
  MapSession* s = app->map;
  const bool busy = downloading(app);
  // A draw during a download does not count as the end of opening. The flag falls before it is
  // tested below, so the first complete draw already gets its cursor line and zoom bar.
  if (app->mapOpened && !busy) {
    s->autoGuide = 0;
    app->mapOpened = 0;
  }
  // State 1 is set by the viewer's report 0x20. It moves to 2 before the notice is shown, so the
  // following draws do not show the notice again.
  if (!busy && s->noRouteState == 1) {
    s->noRouteState = 2;
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResNoRoute, nullptr);
    back_to_saved(app);
    return 2;
  }
  if (app->screenMode != MODE_MAP) {
    // The viewer has just drawn the map, so the open menu is put on top again with the same entry
    // selected.
    if (app->screenMode == MODE_MAP_LIST) MapList_Build(app, s->listSelection);
    return 2;
  }
  // Read once, before MapScreen_ContinueAfterDraw can start requests of its own, so the tests
  // below are about the draw that has just ended.
  const std::uint32_t flags = draw_flags(app);
  if (!purged(app) && !app->mapOpened) {
    // Skipped only when a download runs and flag 0x400 is clear. With 0x400 set the furniture is
    // drawn even while data still arrives.
    if (!(busy && !(flags & 0x400u))) {
      Applet_StopSplashAnimation(app);
      NaviSkin_ClearPending(app);
      // This must come before MapScreen_DrawCursorLine, which uses the own screen position, the
      // cursor mode and the cross-hair position settled here.
      MapScreen_UpdateCursor(app);
      if (s->cursorMode == 0 && !(flags & 0x1000u) && s->mapState == 0 && Guide_ShowTextGuidance(app, 0) == 0) {
        Applet_ShowErrorText(app, APPERR_NO_MEMORY);
        return 2;
      }
      MapScreen_DrawCursorLine(app);
      ZoomBar_Draw(app);
    }
  }
  if (!busy) {
    MapScreen_ContinueAfterDraw(app);
    if (Engine_AtLeast(app, "2.0.0.0") && (flags & 0x1000u)) {
      Applet_PostEvent(app, APPLET_CLSID, 0x700F, 0, 0);
      return 2;
    }
  }
  MapScreen_LogDraw(app);
  if (!MapScreen_ShowInfoTexts(app)) return 2;
  ScreenAreas_Redraw(app);
  if (app->display) {
    IDisplay_Update(app->display, 1);
    IDisplay_Backlight(app->display, 1);
  }
  if (app->settings[kSettingNoBusyRedraw] == 0) s->lastDrawTime = Helper_GetUpTimeMS();
  return 1;
}

// Turns the viewer's reports into calls of the handlers above. A handler's answer 2 becomes 0 for
// the viewer and other answers become 1; the two error texts for file access and memory return 0
// directly.
int MapScreen_OnEngineNotify(std::uint32_t category, std::uint32_t code, std::uintptr_t param, void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  if (!app || !app->map || !app->map->viewer) return 1;
  MapSession* s = app->map;
  int answer = 0;
  switch (category) {
    case 16:
      s->noScaleFallback = 0;
      if (code == 1) answer = MapScreen_OnDownloadFailed(app);
      else if (code == 2) answer = MapScreen_OnDownloadCancelled(app);
      // Codes other than 1 and 2 also come here with answer 0, so a finished download clears the
      // retry count. A failure that is being retried answers 2 and keeps it.
      if (answer == 0) {
        s->retryCount = 0;
        if (!downloading(app) && app->screenMode != MODE_POSITIONING) Applet_HideBusyIndicator(app);
      }
      if (code == 16 && app->screenMode != MODE_CLOSING) show_map_again(app);
      break;
    case 32:
      switch (code) {
        case 1: answer = MapScreen_OnDrawDone(app); break;
        case 0: NaviSkin_DrawBackBox(app); break;
        case 2: answer = MapScreen_OnNoMapData(app); break;
        case 4: ops(s->viewer)->ReloadViewerData(s->viewer, 1); break;
        case 8: Applet_ShowErrorText(app, APPERR_FILE_ACCESS); return 0;
        case 16: Applet_ShowErrorText(app, APPERR_NO_MEMORY); return 0;
        case 0x20:
          // Only state 0 moves on. A repeated report after the notice (state 2) does not bring the
          // notice up again.
          if (s->noRouteState == 0) s->noRouteState = 1;
          break;
        case 0x40: answer = MapScreen_OnServerPage(app, reinterpret_cast<const char*>(param)); break;
        case 0x40000:
          if (app->settings[kSettingTrack] && !downloading(app)) Breadcrumbs_Draw(app);
          break;
        case 0x80000: MapScreen_DrawOwnMarks(app); break;
        case 0x100000: MapScreen_DrawTitleBand(app); break;
        case 0x200000:
          if (!downloading(app)) MapScreen_RefreshSoftKeys(app);
          MapSession_SetModeFlag(app, 1);
          break;
        default: break;
      }
      break;
    case 128:
      if (code == 0) {
        // Positioning waits for the download; the draw after it starts it again.
        if (Pos_IsTracking(app)) s->navFlagB = 1;
        // Tracking has to be tested before this pause. navFlagB remembers it, and
        // MapScreen_ContinueAfterDraw turns it into Pos_ScheduleRetry.
        Pos_Pause(app);
        MapScreen_RefreshMenuBar(app);
      }
      Applet_ShowBusyIndicatorOnce(app, 3);
      break;
    default: break;
  }
  return answer == 2 ? 0 : 1;
}

// ---- What waits for a draw ----

void MapScreen_ContinueAfterDraw(MViewerApp* app) {
  // Takes up waiting work in order of rank: guide points first, then the start of guidance, then
  // positioning. The two guidance cases return, so at most one of them starts per draw. Each flag
  // is cleared before its request, so a draw that the request causes does not start it a second
  // time.
  MapSession* s = app->map;
  if (s->guideAfterDraw) {
    s->guideAfterDraw = 0;
    Guide_RequestGuidePoints(app, 0x10000, app->mapOptionFlags[4] == '2' ? 1 : 0);
    return;
  }
  // guidePending stays set until a route line exists and no missing route is reported, so the
  // start of guidance can wait over several draws.
  if (s->guidePending == 1 && RouteLine_CurrentExists(app) && s->noRouteState == 0) {
    s->guidePending = 0;
    s->navFlagB = 0;
    Applet_HideBusyIndicator(app);
    if (app->mapOptionFlags[4] == '3')
      Guide_RequestGuidePoints(app, 0x10000, 0);
    else
      NaviMode_RequestFix(app, 10, s->skipFixWarning ? 0 : 1);
    return;
  }
  if (s->navFlagB == 1) {
    s->navFlagB = 0;
    Pos_ScheduleRetry(app);
  }
  // This does not exclude the step above: one draw can both schedule the retry and make this
  // request. The two flags share a single request.
  if (s->navFlagA == 1 || s->navFlagC == 1) {
    s->navFlagA = s->navFlagC = 0;
    const int result = Pos_Request(app, 1, 2, 1, 1);
    if (result != 0) Applet_ShowRequestError(app, result, MODE_MAP);
  }
}

int MapScreen_UpdateCursor(MViewerApp* app) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  const NavRect view = view_of(s);
  const nav::viewer::ViewRect r = view_rect(view);
  const nav::viewer::GeoPoint own{app->ownLongitude, app->ownLatitude};
  std::int32_t x = 0, y = 0;
  // When the projection fails, the last known screen position is kept.
  if (ops(v)->MapToScreen(v, &r, &own, &x, &y) == 1) {
    s->ownScreenX = x;
    s->ownScreenY = y;
  }
  const bool busy = downloading(app);
  const int cx = view.x + view.dx / 2, cy = view.y + view.dy / 2;
  // Up to 2 pixels off the centre still count as centred: with the centre at x = 120, an own
  // position at 122 leaves the cursor off and 123 switches it on. This only switches it on; a
  // position back at the centre does not reset the mode here.
  if ((std::abs(s->ownScreenX - cx) > 2 || std::abs(s->ownScreenY - cy) > 2) && !busy && NaviSkin_IsMapOnlyMode(app) &&
      s->cursorMode == 0)
    s->cursorMode = 1;
  // This is the position back_to_saved returns to, so it must not be taken while a download or a
  // missing route leaves the present one in doubt.
  if (s->noRouteState == 0 && !busy) {
    s->savedLon = app->ownLongitude;
    s->savedLat = app->ownLatitude;
  }
  if (app->ownMark[0] >= 0) {
    nav::viewer::MarkRecord mark{};
    if (ops(v)->GetMark(v, app->ownMark[0], &mark) == 1) s->posMarkSymbol = mark.symbol;
  }
  nav::viewer::GeoPoint at{};
  // If the cross-hair points at an area whose data is not loaded at the current scale class, it
  // goes back to the centre of the view.
  if (ops(v)->ScreenToMap(v, &r, &at, app->mapCentreX, app->mapCentreY) == 1 &&
      !ops(v)->IsAreaLoaded(v, at.lon, at.lat, ops(v)->GetScaleClass(v)))
    cursor_to_centre(app);
  return 1;
}

// ---- Furniture ----

void MapScreen_DrawOwnPosition(MViewerApp* app) {
  MapSession* s = app->map;
  IMViewer* v = s->viewer;
  if (app->mapFlags[1] != 1 || !app->display) return;
  const NavRect view = view_of(s);
  const nav::viewer::ViewRect r = view_rect(view);
  const nav::viewer::GeoPoint own{app->ownLongitude, app->ownLatitude};
  std::int32_t x = 0, y = 0;
  if (ops(v)->MapToScreen(v, &r, &own, &x, &y) != 1) return;
  // The turned heading image is used only when there is a route line. Without the line or the
  // image, the plain own mark is drawn if it exists.
  if (Guide_HasRouteLine(app) && s->headingImage) {
    // The vehicle's heading relative to the map's, in whole tens of degrees (the mark points up
    // unturned).
    const int relative = (app->heading - MapViewer_AngleTenths(v) / 10) / 10 * 10;
    // With heading 97 and a map angle of 450 tenths, 97 - 45 = 52 becomes 50. Division cuts
    // towards zero, so -52 becomes -50. The position is passed relative to the view's corner, not
    // to the screen's.
    Image_Rotate(app->display, view, s->headingImage, x - view.x, y - view.y, relative, 1.0);
  } else if (s->ownMarkImage) {
    Image_DrawRotated(app->display, view, s->ownMarkImage, x - view.x, y - view.y, 1.0);
  }
}

void MapScreen_DrawOwnMarks(MViewerApp* app) {
  MapSession* s = app->map;
  std::int32_t x = 0, y = 0;
  if (s->demoMarkImage && app->display && Guide_GetPointScreenPos(app, &x, &y)) {
    const NavRect view = view_of(s);
    Image_DrawRotated(app->display, view, s->demoMarkImage, x - view.x, y - view.y, 1.0);
  }
  // Drawn last, so the own position lies over the demo mark where the two meet.
  MapScreen_DrawOwnPosition(app);
}

namespace {
void draw_gps_icon(MViewerApp* app) {
  MapSession* s = app->map;
  IImage* icon = Pos_IsFixing(app) ? s->gpsIconAltImage : s->gpsIconImage;
  if (icon) IImage_Draw(icon, 1, 31);
}
}  // namespace

void MapScreen_DrawTitleBand(MViewerApp* app) {
  MapSession* s = app->map;
  if (s->titleLeftImage) IImage_Draw(s->titleLeftImage, 0, 0);
  // The right part starts behind the left image and overlayImageA. With widths of 40 and 60 it is
  // drawn at x = 100, and a missing image counts as 0.
  if (s->titleRightImage) IImage_Draw(s->titleRightImage, info_of(s->titleLeftImage).width + info_of(s->overlayImageA).width, 0);
  if (!NaviSkin_HasStateIcon(app) && NaviMode_IsNavigating(app)) draw_gps_icon(app);
}

// Finishes a screen without a new map draw: it repeats the text guidance, the log, the waiting
// work and the display update of MapScreen_OnDrawDone. The pending skin action is cleared even
// when the mode is not MODE_MAP and the answer is 0.
int MapScreen_DrawStatusIcons(MViewerApp* app) {
  NaviSkin_ClearPending(app);
  if (app->screenMode != MODE_MAP) return 0;
  NaviSkin_DrawBackBox(app);
  if (NaviSkin_GetNaviMode(app) == 0 && NaviMode_IsNavigating(app)) draw_gps_icon(app);
  if (!downloading(app)) MapScreen_RefreshSoftKeys(app);
  if (Guide_ShowTextGuidance(app, 0) == 0) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  MapScreen_LogDraw(app);
  MapScreen_ContinueAfterDraw(app);
  if (app->display) {
    IDisplay_Update(app->display, 1);
    IDisplay_Backlight(app->display, 1);
  }
  return 1;
}

// Appends one line per call to guidance.log while guideLog is set. The distance stays "-" in
// navigation mode 0 or when no distance was drawn. The file is opened and released on each call,
// so no handle is kept between draws.
void MapScreen_LogDraw(MViewerApp* app) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->guideLog || !app->shell) return;
  char distance[32] = "-";
  if (NaviSkin_GetNaviMode(app) != 0 && app->naviSkin.drawnDistance[0])
    Helper_WideToAnsi(app->naviSkin.drawnDistance, -1, distance, sizeof distance);
  char line[160];
  const int n = Helper_snprintf(line, sizeof line, "%lu mode=%d state=%d stage=%d point=%d arrived=%d distance=%s\n",
                                static_cast<unsigned long>(Helper_GetUpTimeMS()), NaviSkin_GetNaviMode(app),
                                Guide_GetState(app), Guide_GetStage(app), Guide_GetCurrentPoint(app),
                                s->guidance.arrived ? 1 : 0, distance);
  // A result as large as the buffer means that the line was cut. It is dropped, since n is also
  // the number of bytes written below.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof line) return;
  void* made = nullptr;
  if (IShell_CreateInstance(app->shell, CLSID_FILEMGR, &made) != NAV_SUCCESS || !made) return;
  auto* mgr = static_cast<IFileMgr*>(made);
  if (IFile* file = NavOps<IFileMgrOps>(mgr)->OpenFile(mgr, "guidance.log", FILEMODE_APPEND)) {
    NavOps<IFileOps>(file)->Write(file, line, static_cast<std::uint32_t>(n));
    Nav_ReleaseAndClear(file);
  }
  Nav_ReleaseAndClear(mgr);
}

// Gives the start unchanged in out[0..1] and in out[2..3] the end, pulled back along the line to
// the edge of the rectangle. The start is not tested, so callers should pass one inside. Without a
// rectangle the segment comes back whole.
void Util_ClipSegment(const NavRect* rect, std::int32_t out[4], std::int32_t sx, std::int32_t sy, std::int32_t ex,
                      std::int32_t ey) {
  out[0] = sx;
  out[1] = sy;
  out[2] = ex;
  out[3] = ey;
  if (!rect) return;
  // The far edges are the last pixels inside: x = 0 with dx = 240 gives x1 = 239.
  const std::int64_t x0 = rect->x, x1 = rect->x + rect->dx - 1, y0 = rect->y, y1 = rect->y + rect->dy - 1;
  if (ex >= x0 && ex <= x1 && ey >= y0 && ey <= y1) return;
  // A vertical segment is handled apart, because y_at would divide by dx = 0.
  if (ex == sx) {
    out[3] = static_cast<std::int32_t>(std::clamp<std::int64_t>(ey, y0, y1));
    return;
  }
  // 64-bit values keep the products in y_at and x_at from overflowing when the end lies far
  // outside the view.
  const std::int64_t dx = static_cast<std::int64_t>(ex) - sx, dy = static_cast<std::int64_t>(ey) - sy;
  auto y_at = [&](std::int64_t x) { return sy + (x - sx) * dy / dx; };
  auto x_at = [&](std::int64_t y) { return sx + (y - sy) * dx / dy; };
  auto take = [&](std::int64_t x, std::int64_t y) {
    out[2] = static_cast<std::int32_t>(x);
    out[3] = static_cast<std::int32_t>(y);
  };
  // The side edges are tried first, and a crossing counts only if it lies on the edge itself. In a
  // view of 240 by 320, from (120,160) to (240,560), x = 239 gives y = 556, which is outside; the
  // bottom edge y = 319 then gives x = 167, so the end becomes (167,319).
  if (ex > x1) {
    const std::int64_t y = y_at(x1);
    if (y >= y0 && y <= y1) return take(x1, y);
  }
  if (ex < x0) {
    const std::int64_t y = y_at(x0);
    if (y >= y0 && y <= y1) return take(x0, y);
  }
  // A horizontal line cannot cross the upper or lower edge, and x_at would divide by 0. If no edge
  // is met, the unclipped end stays in out.
  if (dy == 0) return;
  if (ey < y0) {
    const std::int64_t x = x_at(y0);
    if (x >= x0 && x <= x1) return take(x, y0);
  }
  if (ey > y1) {
    const std::int64_t x = x_at(y1);
    if (x >= x0 && x <= x1) return take(x, y1);
  }
}

void MapScreen_DrawCursorLine(MViewerApp* app) {
  MapSession* s = app->map;
  if (!s->cursorMode) return;
  const NavRect view = view_of(s);
  std::int32_t seg[4];
  // Clipping starts at the cross-hair and moves only the own position's end. It also has to come
  // before the narrowing to 16 bits below, as a far own position can project beyond that range.
  Util_ClipSegment(&view, seg, app->mapCentreX, app->mapCentreY, s->ownScreenX, s->ownScreenY);
  if (IGraphics* g = app->graphics) {
    IGraphics_SetFillMode(g, 1);
    IGraphics_SetFillColor(g, 255, 255, 255, 0);
    IGraphics_SetPaintMode(g, 1);
    IGraphics_SetColor(g, 255, 255, 255, 0);
    const NavLine line{static_cast<std::int16_t>(seg[2]), static_cast<std::int16_t>(seg[3]), static_cast<std::int16_t>(seg[0]),
                       static_cast<std::int16_t>(seg[1])};
    IGraphics_DrawLine(g, &line);
    // The paint mode is put back to 0 so that later drawing through the shared app->graphics is
    // not done in mode 1.
    IGraphics_SetPaintMode(g, 0);
  }
  if (IImage* cross = s->crossImage) {
    const NavImageInfo info = info_of(cross);
    const int w = info.width, h = info.height;
    // Cut at the right and bottom edge of the view; put back whole afterwards.
    const int cw = std::min(w / 2 + view.x + view.dx - app->mapCentreX + 1, w);
    const int ch = std::min(h / 2 + view.y + view.dy - app->mapCentreY + 1, h);
    // For an image 21 wide at x = 235 in a view of 240 from x = 0, cw is min(10 + 240 - 235 + 1,
    // 21) = 16. Drawing starts at 224 and ends exactly at the view's edge. Nothing is drawn when
    // no part is left.
    if (cw > 0 && ch > 0) {
      IImage_SetParm(cross, IPARM_SIZE, cw, ch);
      IImage_Draw(cross, app->mapCentreX - w / 2 - 1, app->mapCentreY - h / 2 - 1);
      IImage_SetParm(cross, IPARM_SIZE, w, h);
    }
  }
}

// ---- Information texts ----

namespace {

NavRect info_box(MViewerApp* app, std::uint32_t id) {
  MapSession* s = app->map;
  const NavRect view = view_of(s);
  const int line = Util_GetFontHeight(app->display);
  int y = 0;
  if (id == kResOffRoute) {
    const NavImageInfo icon = info_of(s->gpsIconImage);
    // The box starts at x = 68, so an icon narrower than 66 fits beside it and the box stays at y
    // = 4. A wider icon pushes the box below itself.
    y = icon.width < 66 ? 4 : icon.height + 2;
  } else {
    // With a font line of 16 and a view 320 high, y is 296 and the box is 20 high, so it ends 4
    // pixels above the view's lower edge.
    y = view.dy - line - 8;
  }
  return NavRect{68, static_cast<std::int16_t>(y), static_cast<std::int16_t>(view.dx - 70), static_cast<std::int16_t>(line + 4)};
}

// Draws the box of text `id`. -> 0 when the text is missing (the error text is then shown).
int draw_info_box(MViewerApp* app, std::uint32_t id, NavRect* where) {
  char16_t text[kInfoChars + 1];
  if (load_text(app, id, text, kInfoChars) <= 0) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  const NavRect box = info_box(app, id);
  if (where) *where = box;
  IDisplay* d = app->display;
  // Without a display the text still counts as shown, and the caller already has its rectangle.
  if (!d) return 1;
  IDisplay_DrawRect(d, &box, kBlack, kWhite, NAV_RECT_FRAME | NAV_RECT_FILL);
  const NavRGB saved = IDisplay_SetColor(d, NAV_COLOR_TEXT, kBlack);
  IDisplay_DrawText(d, NAV_FONT_NORMAL, text, -1, box.x, box.y, &box, NAV_TEXT_CENTER | NAV_TEXT_MIDDLE | NAV_TEXT_TRANSPARENT);
  IDisplay_SetColor(d, NAV_COLOR_TEXT, saved);
  return 1;
}

}  // namespace

int MapScreen_ShowInfoText(MViewerApp* app, std::uint32_t id, int pen_x, int pen_y, int* hit) {
  NavRect box{};
  if (!draw_info_box(app, id, &box)) return 0;
  // `hit` is 0 for a pen inside the box and -1 outside it. It is not written when the text could
  // not be loaded.
  if (hit) *hit = pen_x >= box.x && pen_x < box.x + box.dx && pen_y >= box.y && pen_y < box.y + box.dy ? 0 : -1;
  return 1;
}

int MapScreen_ShowInfoTextPlain(MViewerApp* app, std::uint32_t id) { return draw_info_box(app, id, nullptr); }

int MapScreen_InfoTextRect(MViewerApp* app, std::uint32_t id, NavRect* out) {
  if (!app || !app->map || !out) return 0;
  *out = info_box(app, id);
  return 1;
}

// Arrival takes precedence over the off-route text, as only one of the two is shown. The return
// text needs cursor mode 1 and arrival needs 0, so those two never meet; off-route and return can
// stand together, at the top and the bottom.
int MapScreen_ShowInfoTexts(MViewerApp* app) {
  MapSession* s = app->map;
  // The arrival's notice stays on the draws after it (positioning goes on drawing the map every
  // fix) until guidance stops or begins again.
  if (s->cursorMode == 0 && !(draw_flags(app) & 0x1000u) && s->mapState == 0 && s->guidance.arrived) {
    if (!MapScreen_ShowInfoTextPlain(app, kResArrived)) return 0;
  } else if (Guide_GetState(app) == 4) {
    if (!MapScreen_ShowInfoTextPlain(app, kResOffRoute)) return 0;
  }
  if (s->cursorMode == 1 && s->mapState == 0 && !downloading(app)) {
    // Positioning that is only waiting to start again counts like running positioning when the
    // return text is chosen.
    const bool own = Pos_IsTracking(app) || s->navFlagB || s->navFlagC == 1;
    if (!MapScreen_ShowInfoTextPlain(app, own ? kResReturnOwn : kResReturn)) return 0;
  }
  return 1;
}

// ---- The map menu ----

namespace {

bool entry_enabled(MViewerApp* app, int entry) {
  MapSession* s = app->map;
  const char* para = app->mapOptionFlags;
  // Entries 2, 3, 7 and 8 need a route line, while 4 and 5 need none. As 2 and 3, 4 and 5, and 9
  // and 10 also exclude each other, at most eight entries are enabled at once and the keys 1 to 9
  // can reach them all.
  const bool line = RouteLine_CurrentExists(app) != 0;
  const bool guidance = line && s->noRouteState == 0 && para[3] != '1' && para[4] != '4';
  const bool live = app->hasPositioning && para[3] != '1' && !line && para[4] != '2';
  // Kept as a function so that the viewer is asked for its view mode only after the engine version
  // test in entries 9 and 10 has passed.
  auto view_mode = [&] {
    std::int32_t mode = 0, height = 0, tilt = 0, fourth = 0;
    ops(s->viewer)->GetViewMode(s->viewer, &mode, &height, &tilt, &fourth);
    return mode;
  };
  switch (entry) {
    // Entry 1 is left out when the next mode equals the present one, since choosing it would
    // change nothing.
    case 1: return NaviSkin_IsCommandOffered(app, 1) && NaviSkin_NextMode(app) != NaviSkin_GetNaviMode(app);
    case 2: return guidance && !Guide_IsActive(app);
    case 3: return guidance && Guide_IsActive(app);
    case 4: return live && !Pos_IsTracking(app);
    case 5: return live && Pos_IsTracking(app);
    case 6: return para[1] != '1';
    case 7: return line && para[4] != '2' && para[4] != '4' && NaviSkin_IsCommandOffered(app, 7);
    case 8: return line && para[4] != '4';
    case 9: return Engine_AtLeast(app, "3.0.0.0") && NaviSkin_IsCommandOffered(app, 9) && view_mode() != 2;
    case 10: return Engine_AtLeast(app, "3.0.0.0") && NaviSkin_IsCommandOffered(app, 10) && view_mode() == 2;
    case 11: case 12: return true;
    default: return false;  // 13, closing the menu, is the clear key's
  }
}

}  // namespace

int MapList_BoxWidth(int screen_width) {
  // Each limit belongs to the wider class: a screen of 149 gets a box of 120, one of 150 gets 150
  // and one of 240 gets 220.
  return screen_width < 150 ? 120 : screen_width < 220 ? 150 : screen_width < 480 ? 220 : 440;
}

namespace {

// The menu's font: on small portrait screens (size class below 3) a font line of 29 pixels or
// more gives way to the smaller of the applet's two fonts while the menu is laid out or drawn.
class MenuFont {
 public:
  explicit MenuFont(MViewerApp* app) : d_(app->display) {
    if (!d_ || Util_GetFontHeight(d_) < kMenuFontLimit || Applet_IsLandscape(app)) return;
    DeviceInfo info{};
    IShell_GetDeviceInfo(app->shell, &info);
    if (info.size_class >= 3) return;
    // The current font is learned by setting a null font and taking the returned one, so it has to
    // be put back at once, before anything is measured.
    IFont* current = IDisplay_SetFont(d_, NAV_FONT_NORMAL, nullptr);
    IDisplay_SetFont(d_, NAV_FONT_NORMAL, current);
    IFont* best = nullptr;
    int line = Util_GetFontHeight(d_);
    for (IFont* f : {app->savedNormalFont, app->stdFont}) {
      if (!f || f == current) continue;
      IDisplay_SetFont(d_, NAV_FONT_NORMAL, f);
      const int h = Util_GetFontHeight(d_);
      // Only a font with a smaller line than the current one is taken. If neither candidate is
      // smaller, the current font is set again and the destructor has nothing to undo.
      if (h < line) best = f, line = h;
    }
    IDisplay_SetFont(d_, NAV_FONT_NORMAL, best ? best : current);
    if (best) saved_ = current, swapped_ = true;
  }
  ~MenuFont() {
    if (swapped_) IDisplay_SetFont(d_, NAV_FONT_NORMAL, saved_);
  }
  MenuFont(const MenuFont&) = delete;
  MenuFont& operator=(const MenuFont&) = delete;

 private:
  static constexpr int kMenuFontLimit = 29;
  IDisplay* d_;
  IFont* saved_ = nullptr;
  bool swapped_ = false;
};

}  // namespace

NavRect MapList_EntryRect(MViewerApp* app, int index) {
  MapSession* s = app->map;
  const MenuFont font(app);
  const NavRect view = view_of(s);
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  const int w = MapList_BoxWidth(width);
  const int h = Util_GetFontHeight(app->display) + 4;
  // Centres the whole list in the view: with a view 320 high, rows of 20 and 8 entries, top is 80
  // and index 3 starts at 140. The result depends on listCount, so the list must be complete
  // before any row is placed.
  const int top = view.y + (view.dy - h * s->listCount) / 2;
  return NavRect{static_cast<std::int16_t>(view.x + (view.dx - w) / 2), static_cast<std::int16_t>(top + h * index),
                 static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)};
}

int MapList_LoadEntryText(MViewerApp* app, int index, char16_t* out, int chars) {
  MapSession* s = app->map;
  char16_t text[kMenuChars + 1];
  // The entry number is itself the id of the string to load.
  if (index < 0 || index >= s->listCount || load_text(app, s->listEntries[index], text, kMenuChars) <= 0) return 0;
  char number[8];
  const int n = Helper_snprintf(number, sizeof number, "%d.", index + 1);
  int at = 0;
  // `out` needs room for chars + 1 units because of the terminator. MapList_DrawEntry keeps to
  // this by passing kMenuChars + 7 for a buffer of kMenuChars + 8.
  for (int i = 0; i < n && at < chars; ++i) out[at++] = static_cast<char16_t>(number[i]);
  for (int i = 0; text[i] && at < chars; ++i) out[at++] = text[i];
  out[at] = u'\0';
  return 1;
}

int MapList_DrawEntry(MViewerApp* app, int index) {
  MapSession* s = app->map;
  char16_t text[kMenuChars + 8];
  if (!MapList_LoadEntryText(app, index, text, kMenuChars + 7)) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  IDisplay* d = app->display;
  if (!d) return 1;
  // MapList_EntryRect makes a second MenuFont while this one lives. The smaller font is already
  // set then, so the inner one changes nothing and rows are measured and drawn in the same font.
  const MenuFont font(app);
  const NavRect box = MapList_EntryRect(app, index);
  const bool selected = index == s->listSelection;
  const NavRGB colour = selected ? kMenuSelected : kMenuPlain;
  IDisplay_DrawRect(d, &box, colour, colour, NAV_RECT_FRAME | NAV_RECT_FILL);
  const NavRGB saved = IDisplay_SetColor(d, NAV_COLOR_TEXT, selected ? kWhite : kBlack);
  IDisplay_DrawText(d, NAV_FONT_NORMAL, text, -1, box.x, box.y, &box, NAV_TEXT_CENTER | NAV_TEXT_MIDDLE | NAV_TEXT_TRANSPARENT);
  IDisplay_SetColor(d, NAV_COLOR_TEXT, saved);
  return 1;
}

int MapList_Draw(MViewerApp* app) {
  for (int i = 0; i < app->map->listCount; ++i)
    if (!MapList_DrawEntry(app, i)) return 0;
  return 1;
}

int MapList_Build(MViewerApp* app, int selection) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer) return 0;
  s->listCount = 0;
  for (int entry = 1; entry <= 13; ++entry)
    if (entry_enabled(app, entry)) s->listEntries[s->listCount++] = static_cast<std::uint8_t>(entry);
  // A selection outside the new list falls back to the first entry, as the number of entries may
  // have changed since the list was last built.
  s->listSelection = static_cast<std::uint8_t>(selection >= 0 && selection < s->listCount ? selection : 0);
  if (!MapList_Draw(app)) return 0;
  // Key handling moves to the menu only once its menu bar is up. If that fails the answer is still
  // 1, but the screen mode stays as it was.
  if (MapScreen_ListMenuBar(app, nullptr)) app->screenMode = MODE_MAP_LIST;
  return 1;
}

int MapList_SelectedEntry(MViewerApp* app) {
  MapSession* s = app->map;
  // An empty list gives 0, which run_entry answers by showing the map again.
  return s->listSelection < s->listCount ? s->listEntries[s->listSelection] : 0;
}

void MapList_MoveSelection(MViewerApp* app, int by) {
  MapSession* s = app->map;
  if (s->listCount < 2) return;
  const int old = s->listSelection;
  // Adding listCount keeps the value from going negative for a step of -1: from entry 0 of 5, (0 -
  // 1 + 5) % 5 = 4.
  s->listSelection = static_cast<std::uint8_t>((old + by + s->listCount) % s->listCount);
  // The new selection must be stored first, because MapList_DrawEntry takes the colours from
  // listSelection: the old row turns plain and the new one is highlighted.
  MapList_DrawEntry(app, old);
  MapList_DrawEntry(app, s->listSelection);
  if (app->display) IDisplay_Update(app->display, 0);
}

void MapScreen_NextNaviMode(MViewerApp* app) {
  const int before = NaviSkin_GetNaviMode(app);
  NaviSkin_SetNaviMode(app, NaviSkin_NextMode(app));
  // The mode is read again because the skin may keep the old one. The map is then not redrawn.
  if (NaviSkin_GetNaviMode(app) != before) show_map_again(app);
}

namespace {

void run_entry(MViewerApp* app, int entry) {
  MapSession* s = app->map;
  switch (entry) {
    case 1: MapScreen_NextNaviMode(app); break;
    case 2: NaviMode_RequestFix(app, 10, 1); break;
    case 3:
      Guide_Stop(app);
      // A running demo is ended by Demo_End alone; the stop of positioning and the redraw below
      // are left out.
      if (Demo_IsRunning(app)) {
        Demo_End(app, 1);
        break;
      }
      Pos_Stop(app);
      app->screenMode = MODE_MAP;
      set_draw_flags(app, 0x100);
      // With the cursor off, the map is centred on the own position again. With the cursor on, the
      // view the user moved to is kept.
      if (s->cursorMode == 0) {
        cursor_to_centre(app);
        MapScreen_ShowAt(s, app->ownLongitude, app->ownLatitude, MapScreen_FindNearestZoomStep(app), MapViewer_AngleTenths(s->viewer));
      } else {
        MapScreen_ShowCurrent(s);
      }
      break;
    case 4: NaviMode_RequestFix(app, 1, 1); break;
    case 5:
      Pos_Stop(app);
      show_map_again(app);
      break;
    case 6: Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResMoveOwnMark, nullptr); break;
    case 7:
      Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, Guide_IsActive(app) ? kResRerouteGuided : kResReroute, nullptr);
      break;
    case 8:
      Pos_Pause(app);
      Settings_BuildPage(app, MODE_MAP);
      break;
    case 9: case 10:
      s->buildingsShown = 1;
      MapScreen_ToggleBirdsEye(app);
      break;
    case 11: Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResMapHelp, nullptr); break;
    case 12: Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResCloseMap, nullptr); break;
    default: show_map_again(app); break;
  }
}

}  // namespace

int MapList_HandleEvent(MViewerApp* app, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer) return 1;
  if (key == KEY_DOWN || key == KEY_UP) {
    MapList_MoveSelection(app, key == KEY_DOWN ? 1 : -1);
  } else if (key >= KEY_1 && key <= KEY_9) {
    // KEY_1 stands for index 0, so KEY_3 chooses the third row. Digits past the end of the list
    // are ignored.
    const int n = key - KEY_1;
    if (n < s->listCount) {
      s->listSelection = static_cast<std::uint8_t>(n);
      run_entry(app, MapList_SelectedEntry(app));
    }
  } else if (key == KEY_SELECT) {
    run_entry(app, MapList_SelectedEntry(app));
  } else if (key == KEY_CLR || key == KEY_SOFT1) {
    show_map_again(app);
  } else if (key == KEY_SOFT2) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_MAP, kResCloseMap, nullptr);
  }
  return 1;
}

int MapList_OnPenDown(MViewerApp* app, std::uint16_t event, std::uint16_t, std::uintptr_t position) {
  MapSession* s = app ? app->map : nullptr;
  if (!s || !s->viewer || event != EVT_PEN_DOWN) return 0;
  // The position holds x in its upper and y in its lower 16 bits, both signed: 0x00500078 is x =
  // 80, y = 120.
  const int x = static_cast<std::int16_t>(position >> 16 & 0xFFFF), y = static_cast<std::int16_t>(position & 0xFFFF);
  for (int i = 0; i < s->listCount; ++i) {
    const NavRect box = MapList_EntryRect(app, i);
    // The right and lower edges do not belong to a row, so a pen on the border between two rows
    // hits only the lower one.
    if (x < box.x || x >= box.x + box.dx || y < box.y || y >= box.y + box.dy) continue;
    const int old = s->listSelection;
    s->listSelection = static_cast<std::uint8_t>(i);
    MapList_DrawEntry(app, old);
    MapList_DrawEntry(app, i);
    if (app->display) IDisplay_Update(app->display, 0);
    // The new highlight is put on the display before the action runs. The row is then handled as
    // its digit key, so pen and keys share one path.
    return MapList_HandleEvent(app, EVT_KEY, static_cast<std::uint16_t>(KEY_1 + i), 0);
  }
  // A pen outside the rows may still hit a soft key, which is handled like the key itself.
  // Elsewhere the answer 0 leaves the event unhandled.
  const int key = ScreenAreas_SoftKeyAt(app, x, y);
  return key ? MapList_HandleEvent(app, EVT_KEY, static_cast<std::uint16_t>(key), 0) : 0;
}
