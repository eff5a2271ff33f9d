// The map session's operations beyond those the applet core calls (nav/applet/core/external.h):
// engine gates, zoom steps, route lines, the map screen's layout and views, guidance start, and
// the operations of guidance, the route demonstration, breadcrumbs and the navigation skins that
// these call (built in units of their own; a build without them answers "nothing running").
#pragma once

#include <cstdint>

#include "nav/applet/core/external.h"
#include "nav/env/helpers.h"
#include "nav/mapviewer/viewer_state.h"

// ---- Engine gates ----
// -1 when the engine is older than the dotted four-number text, 0 equal, 1 newer. No viewer: older.
int NaviMode_CompareEngineVersion(MViewerApp* app, const char* wanted);
inline bool Engine_AtLeast(MViewerApp* app, const char* wanted) { return NaviMode_CompareEngineVersion(app, wanted) >= 0; }

// ---- Zoom steps ----
void ZoomSteps_Reset(MViewerApp* app);
// 1 and the step's scale class and zoom; 0 when the step is outside 0..32.
int ZoomSteps_Get(MViewerApp* app, int step, std::int32_t* scale, std::int32_t* zoom);
int ZoomSteps_FindNearest(MViewerApp* app, std::int32_t scale, std::int32_t zoom);
int MapScreen_FindNearestZoomStep(MViewerApp* app);
int MapScreen_TakeGuideZoom(MViewerApp* app, std::int32_t* step, std::int32_t* scale);
int MapScreen_GetScreenMode(MViewerApp* app);

// ---- Route lines ----
int RouteLine_Get(MViewerApp* app, int index, std::uint32_t* from, std::uint32_t* to, std::uint32_t* kind,
                  nav::viewer::MarkLineStyle* style);
int RouteLine_Add(MViewerApp* app, std::uint32_t from, std::uint32_t to, std::uint32_t kind,
                  const nav::viewer::MarkLineStyle* style);
int RouteLine_Exists(MViewerApp* app, int index);
int RouteLine_CurrentExists(MViewerApp* app);
int RouteLine_GetCurrent(MViewerApp* app);
int RouteLine_IsLast(MViewerApp* app);
int RouteLine_ResetCurrent(MViewerApp* app);
std::int32_t RouteLine_SumLengths(MViewerApp* app, int first, int last);
int NaviMode_IsNavigating(MViewerApp* app);
int MapScreen_MayFollow(MViewerApp* app, int distance);

// ---- Map screen parameters, opening and layout ----
int MapOne_ResolveUrl(MViewerApp* app, const char* url, char* out, int size);
int MapScreen_RefreshScreenSize(MViewerApp* app);

// ---- Guidance start, views and commands ----
void Guide_EnterMapMode(MViewerApp* app, std::int32_t longitude, std::int32_t latitude, int guide, int autoStart);
void Guide_SetupRouteLines(MViewerApp* app, int autoStart, int direction, int leg);
int MapScreen_ToggleBirdsEye(MViewerApp* app);
// The map draw: the layout's while one is shown and guidance is on route, else the viewer's own.
int NaviScreen_ShowView(MViewerApp* app, const NavRect* view, std::int32_t longitude, std::int32_t latitude,
                        int scale, int zoom, int angle);
// The viewer's notification callback (category, code, parameter, the applet).
int MapScreen_OnEngineNotify(std::uint32_t category, std::uint32_t code, std::uintptr_t param, void* data);

// ---- Route guidance ----
// Starts guidance over the guide points just taken. -> 1.
int Guide_Begin(MViewerApp* app);
// The limits of a road route line (or of none), then of a road class (0..2) on a road route.
void Guide_InitParameters(MViewerApp* app);
void Guide_SetStageLimits(MViewerApp* app, int roadClass);
// The stage of the current point taken without an announcement.
void Guide_SetEntryStage(MViewerApp* app);
// Matches the current position to the route within `radius` milliseconds of arc: mode 0 asks
// whether any route point is that near, mode 1 finds and records the nearest (its position and
// road heading into the out-values). -> -1 no memory, 0 no match, 1 match, 2 the route's end.
int Guide_MatchRoute(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading, std::int32_t radius,
                     int mode);
int Guide_MatchGuideGeometry(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading,
                             std::int32_t radius, int mode);
// Guide point i's road geometry: its link count and road flags (-> 1 when it has coordinates),
// the first and last coordinate index of one of its links (-> 1 when the link has any), and
// coordinate k (-> 1 when k is one of the point's).
int Guide_GetPointLinks(MViewerApp* app, int i, int* linkCount, int* roadFlags);
int Guide_GetLinkCoords(MViewerApp* app, int i, int link, std::int32_t* first, std::int32_t* last);
int Guide_GetCoord(MViewerApp* app, int i, std::int32_t k, std::int32_t* x, std::int32_t* y);
// Distances along the route from the position to guide points index - 1 .. index + 2 (-1 none).
void Guide_RouteDistances(MViewerApp* app, std::int32_t out[4], int index);
// Moves on from the current guide point. -> 1 carry on, 0 the destination was passed.
int Guide_Advance(MViewerApp* app);
// Puts (x, y) on the route (within 100,000 milliseconds of arc) and guidance on it. -> 1 done.
int Guide_SnapToRoute(MViewerApp* app, std::int32_t* x, std::int32_t* y);
int Guide_GetState(MViewerApp* app);
int Guide_IsOnRoute(MViewerApp* app);
int Guide_IsOnRouteAndHeld(MViewerApp* app);
int Guide_CanReroute(MViewerApp* app);
int Guide_GetStage(MViewerApp* app);
int Guide_GetCurrentPoint(MViewerApp* app);
int Guide_GetPointCount(MViewerApp* app);
int Guide_GetAnnouncePoint(MViewerApp* app);
std::uint16_t Guide_PointIndex(int i);
std::int32_t Guide_GetSegmentLength(MViewerApp* app, int i);
void Guide_GetNearLimits(MViewerApp* app, std::uint32_t out[3]);
int Guide_GetRoadClass(MViewerApp* app, int i);
int Guide_GetTurnCode(MViewerApp* app, int i);
std::int32_t Guide_DistanceToPoint(MViewerApp* app, int i);
std::int32_t Guide_DistanceToPointChecked(MViewerApp* app, int i);
std::int32_t Guide_DistanceToDestination(MViewerApp* app);
int Guide_GetPointScreenPos(MViewerApp* app, std::int32_t* sx, std::int32_t* sy);
int Guide_ShowTextGuidance(MViewerApp* app, int arg);

// What guidance calls in the announcements, the route-line matching, the voice queue and the
// navigation screens.
void Guide_Announce(MViewerApp* app);
void Guide_AnnounceArrival(MViewerApp* app);
// Matching against the viewer's route line: -1 no memory, -2 no geometry, 0 no match, 1 match.
int Route_MatchRouteLine(MViewerApp* app, std::int32_t* x, std::int32_t* y, std::int32_t* heading, std::int32_t radius,
                         int mode);
// The same over a directed-line export of `size` bytes for the position (px, py): only the points
// the header counts as written are read, and a link reaching past them is left out.
int Route_MatchDirectedLines(const std::uint8_t* buffer, std::uint32_t size, std::int32_t px, std::int32_t py,
                             std::int32_t* x, std::int32_t* y, std::int32_t* heading, std::int32_t radius, int mode);
// Empties the prompt queue and stops what plays.
void Voice_StopQueue(MViewerApp* app);
// The voice queue's parts (voice.cpp): the volume of the next prompt (0..100), a prompt appended
// (-> 0 refused: 39 wait, or no poll timer), the phrase tables of the announcements.
void Voice_SetVolume(MViewerApp* app, int volume);
int Voice_Enqueue(MViewerApp* app, int prompt);
// Loads prompt `prompt` of "guidance.bar" and hands it to a new player. -> 1 playing, 0 failed
// (missing, a header longer than the entry, no player for its content).
int Voice_StartPrompt(MViewerApp* app, std::uint32_t prompt);
int Guide_TurnPhrase(int direction);
int Guide_SidePhrase(int kind, int direction);
int Guide_DistancePhrase(MViewerApp* app, int stage);
// A player for a RIFF WAVE in memory (record: kind, data, size), the data handed to it.
// -> 0, NAV_EMISSINGARG (14) without an argument, 2306 when no player serves the content.
struct MediaData;
int AEEMediaUtil(IShell* shell, const MediaData* record, IMedia** out);

// ---- Guidance texts, times, trip and turn symbols (guide_texts.cpp; times in guidance.cpp) ----
// Texts go into caller buffers of 128 bytes (64 UTF-16 units). The formats answer 0 and write
// nothing for 0xFFFFFFFF (unknown).
int Guide_FormatDistance(char16_t* dest, std::uint32_t distance);
int Guide_FormatTime(char16_t* dest, std::uint32_t seconds);
int Guide_DistanceTextToPoint(MViewerApp* app, char16_t* dest, int i);
int Guide_DistanceTextToDestination(MViewerApp* app, char16_t* dest);
// Estimated seconds to guide point i; 0xFFFFFFFF when guidance is off or i is past the points.
std::uint32_t Guide_TimeToPoint(MViewerApp* app, int i);
int Guide_TimeTextToPoint(MViewerApp* app, char16_t* dest, int i);
int Guide_TimeTextToDestination(MViewerApp* app, char16_t* dest);
// The trip: what was driven before (pending), the sections closed, the route's segments.
std::uint32_t Guide_TotalTripLength(MViewerApp* app);
void Guide_ResetTrip(MViewerApp* app);
void Guide_SetTripPending(MViewerApp* app, std::int32_t distance);
std::int32_t Guide_CloseTripSection(MViewerApp* app, int section);
// The symbol of a direction sector (0xFFFF none), of a turn code, and refined for its picture.
int Guide_TurnSymbol(int direction);
int Guide_SymbolOfTurnCode(std::uint32_t turnCode, bool forImage);
int Guide_RefineTurnSymbol(int kind, int direction, int symbol);
// 0 off or past the points; 0x20000 interchange, 0x10000 highway entrance or exit, 1 another
// point, 2 the destination of the last section, 4 a destination with a section after it.
int Guide_GetPointKind(MViewerApp* app, int i);
// The turn picture (released by the caller) and text of guide point i from the skin `package`
// (none: null or empty), falling back to "guidance.bar". Text: 1 when written.
IImage* Guide_LoadTurnImage(MViewerApp* app, int i, const char* package);
int Guide_LoadTurnText(MViewerApp* app, char16_t* dest, int i, const char* package);
// The name (first text of its name record) and note (second text; for i = pointCount the last
// point's name) of guide point i as UTF-16 in dest (128 bytes). -> 1 written.
int Guide_GetPointName(MViewerApp* app, char16_t* dest, int i);
int Guide_GetPointNote(MViewerApp* app, char16_t* dest, int i);
// No toll data is kept: fee -1, answer 0.
int Guide_GetTollFee(MViewerApp* app, int i, std::int32_t* fee);
void NaviSkin_Leave(MViewerApp* app, int usePending);
// The guide point the navigation screen's list shows at position 0-3; 0xFFFF for other positions.
int NaviSkin_GuideSlot(MViewerApp* app, int position);
// Hands the stage to the navigation screen's text guidance. -> 1 shown.
int NaviScreen_ShowTextGuidance(MViewerApp* app, int stage, int arg);

// ---- Breadcrumbs ----
// Empties the ring and loads its mark. -> 1, 0 without the mark (the ring stays off).
int Breadcrumbs_Init(MViewerApp* app);
// The crumbs on the current map view.
void Breadcrumbs_Draw(MViewerApp* app);

// ---- Operations of the demonstration and the skins ----
// Starts the route demonstration when it is enabled. -> 1 started, 0 not.
int Demo_Start(MViewerApp* app);
int Demo_IsRunning(MViewerApp* app);
// Ends the timer; restoreView 1 puts the position and the map view back as they were before.
// Guidance is off afterwards.
void Demo_End(MViewerApp* app, int restoreView);
// Puts the vehicle at the route line's start mark and asks for the guide points after the draw.
void Demo_Prepare(MViewerApp* app);
// One tick: the position moves on along the route and guidance and the map follow it.
void Demo_OnTimer(MViewerApp* app);
// Moves the cursor to the next coordinate; *dist the distance from the position to it. -> 1
// while it stays within the guide point's links, 0 when it left them or reached the route's end.
int Demo_NextCoord(MViewerApp* app, std::int32_t* dist);
// Moves the position by one step along the route.
void Demo_Step(MViewerApp* app);
void NaviSkin_InitModes(MViewerApp* app);
void NaviSkin_SetScreenRect(MViewerApp* app, const NavRect* rect);
void NaviSkin_GetViewRect(MViewerApp* app, NavRect* out);
// Ground distance in units of 45 milliseconds of arc east-west and 30 north-south (about a metre),
// the rounded-up integer square root behind it, and the compass bearing in whole degrees
// clockwise from north (1..360, north 360; -1 for equal positions).
int Geo_Distance(std::int32_t lon1, std::int32_t lat1, std::int32_t lon2, std::int32_t lat2);
std::uint32_t Geo_CeilSqrt(std::uint64_t n);
int Geo_Bearing(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);

// The scale class, the zoom-and-angle word and the angle in tenths of the viewer (-1 without one).
std::int32_t MapViewer_ScaleClass(IMViewer* viewer);
std::int32_t MapViewer_ZoomAngleWord(IMViewer* viewer);
std::int32_t MapViewer_AngleTenths(IMViewer* viewer);

// ---- The map screen: notifications, furniture, information texts ----
// Handlers of the viewer's notifications: 2 stops the viewer's work.
int MapScreen_OnDownloadFailed(MViewerApp* app);
int MapScreen_OnDownloadCancelled(MViewerApp* app);
int MapScreen_OnDrawDone(MViewerApp* app);
int MapScreen_OnNoMapData(MViewerApp* app);
// The viewer's text is valid only during the call.
int MapScreen_OnServerPage(MViewerApp* app, const char* url);
void MapScreen_ContinueAfterDraw(MViewerApp* app);
int MapScreen_UpdateCursor(MViewerApp* app);
void MapScreen_DrawOwnMarks(MViewerApp* app);
void MapScreen_DrawOwnPosition(MViewerApp* app);
void MapScreen_DrawTitleBand(MViewerApp* app);
int MapScreen_DrawStatusIcons(MViewerApp* app);
void MapScreen_DrawCursorLine(MViewerApp* app);
// Clips the end of the segment from (sx, sy), which lies inside the rectangle, to (ex, ey):
// out holds the start and the (clipped) end.
void Util_ClipSegment(const NavRect* rect, std::int32_t out[4], std::int32_t sx, std::int32_t sy, std::int32_t ex,
                      std::int32_t ey);
// One-line information boxes: 1 drawn, 0 the text is missing (the error text is then shown);
// *hit 0 when the pen point lies in the box, else -1.
int MapScreen_ShowInfoText(MViewerApp* app, std::uint32_t id, int pen_x, int pen_y, int* hit);
int MapScreen_ShowInfoTextPlain(MViewerApp* app, std::uint32_t id);
// The box the information text `id` is drawn in (nothing drawn). -> 1.
int MapScreen_InfoTextRect(MViewerApp* app, std::uint32_t id, NavRect* out);
int MapScreen_ShowInfoTexts(MViewerApp* app);
// With "GuideLog=1" in the start argument: one line per finished draw appended to guidance.log in
// the data folder (up-time, layout mode, guidance state, stage and current point, the distance
// text the navigation screen drew).
void MapScreen_LogDraw(MViewerApp* app);

// ---- The map menu (screen mode 2) ----
// Enables the entries, draws them and enters the menu. -> 0 when a text is missing.
int MapList_Build(MViewerApp* app, int selection);
int MapList_Draw(MViewerApp* app);
int MapList_DrawEntry(MViewerApp* app, int index);
int MapList_LoadEntryText(MViewerApp* app, int index, char16_t* out, int chars);
NavRect MapList_EntryRect(MViewerApp* app, int index);
// The width of the menu's boxes on a screen of that width.
int MapList_BoxWidth(int screen_width);
void MapList_MoveSelection(MViewerApp* app, int by);
// The entry (1..13) of the selection; 0 none.
int MapList_SelectedEntry(MViewerApp* app);
void MapScreen_NextNaviMode(MViewerApp* app);

// ---- Map keys ----
// The angle (tenths of a degree) after a turn by KEY_STAR (+22.5 degrees) or KEY_POUND (-22.5).
int MapKeys_TurnAngle(int angle, std::uint16_t key);

// ---- Menu bars, screen areas and the zoom bar ----
void MapScreen_ChooseMenuBar(MViewerApp* app, int* out);
int MapScreen_ListMenuBar(MViewerApp* app, int* out);
void MapScreen_RefreshMenuBar(MViewerApp* app);
int ScreenAreas_GetLayout(MViewerApp* app);
void ScreenAreas_Redraw(MViewerApp* app);
// The margins of string 1651 from field n on: both 0 first. -> 1 when both fields exist.
int ScreenAreas_ParsePair(const char* text, int n, std::int16_t* first, std::int16_t* second);
// The bottom strip: the screen's width, the animation's height.
void ScreenAreas_TitleRect(MViewerApp* app, NavRect* out);
// The soft keys' areas: the bottom strip in thirds, the first soft key on the left, the select
// key in the middle and the second soft key on the right. -> the key at (x, y), 0 outside.
int ScreenAreas_SoftKeyAt(MViewerApp* app, int x, int y);
// The places of the three images (computed) on the screen, or on one of that size.
void ScreenAreas_Layout(MViewerApp* app, int kind);
void ScreenAreas_LayoutFor(MViewerApp* app, int kind, int width, int height);
void ScreenAreas_Place(MViewerApp* app, int kind);
struct ZoomBarLayout {
  int usable;      // steps before the first of scale class 5
  int scale;       // 1, or 2 from a screen 480 wide
  int right, top, left, width, height, stepHeight;
};
ZoomBarLayout ZoomBar_Layout(MViewerApp* app);
void ZoomBar_Draw(MViewerApp* app);
void ZoomBar_DrawFrame(MViewerApp* app, const ZoomBarLayout& bar);
void ZoomBar_DrawThumb(MViewerApp* app, const ZoomBarLayout& bar, int step);
void ZoomBar_DrawMarker(MViewerApp* app, const ZoomBarLayout& bar, int step);
// -> 1 when the key or the pen event was taken.
int ZoomBar_HandleKey(MViewerApp* app, std::uint16_t event, std::uint16_t key);
int ZoomBar_HandlePen(MViewerApp* app, std::uint16_t event, std::uint32_t point);
void ZoomBar_ZoomTo(MViewerApp* app, int step);

// ---- What the navigation screens answer the map screen ----
int NaviSkin_RunPending(MViewerApp* app);
void NaviSkin_ClearPending(MViewerApp* app);
void NaviSkin_DrawBackBox(MViewerApp* app);
int NaviSkin_HasStateIcon(MViewerApp* app);
int NaviSkin_IsCommandOffered(MViewerApp* app, int command);
int NaviSkin_NextMode(MViewerApp* app);
// Soft keys and the layout's key filter: 1 consumed, 0 passed on to the map key handler (the
// key may be replaced: "menu" becomes KEY_SELECT, "zoom" KEY_SOFT2).
int NaviSkin_HandleKey(MViewerApp* app, std::uint16_t* key);
