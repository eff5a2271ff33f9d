// The navigation applet's core: its record MViewerApp and the sub-records ScreenAreas and
// PageState, the small utilities of the applet and the map code, the built-in pages, the screen
// furniture (splash screen, busy indicator, error text, menu bars, size changes) and the popup
// pages with the object rewrite of every page. The map, guidance and navigation screens fill
// their own fields of these records. Everything runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "nav/applet/markup/zvjhtmlviewer3.h"
#include "nav/applet/markup/zvjpopup.h"
#include "nav/draw/draw.h"
#include "nav/env/applet_record.h"
#include "nav/gps/iposdet.h"
#include "nav/html/html_notify.h"
#include "nav/map/skin.h"

struct MViewerApp;
struct MapSession;  // the map session of the map code (its first word points at the applet)
struct IMViewer;    // the map viewer, reached through the map session

// ---- Screen modes ----
enum : std::uint8_t {
  MODE_NONE = 0,
  MODE_MAP = 1,
  MODE_MAP_LIST = 2,
  MODE_PAGE = 4,
  MODE_NO_SCREEN_5 = 5,   // no screen of its own
  MODE_POS_ACTIVEMAP = 6,
  MODE_POS_ROUTE = 7,
  MODE_POSITIONING = 8,
  MODE_CLOSING = 9,
  MODE_GUIDE_DOWNLOAD = 10,
  MODE_POPUP = 12,
  MODE_START_MESSAGE = 20,
  MODE_NO_SCREEN_21 = 21,  // no screen of its own
  MODE_NOTICE = 30,
  MODE_POS_QUESTION = 31,
  MODE_SETTINGS = 32,
  MODE_FONT_CHOICE = 44,
  MODE_STARTMSG_CHOICE = 45,
  MODE_TEXT_PAGE = 48,
};

// Built-in page codes (they become the screen mode).
enum : int {
  BUILTIN_START_MESSAGE = 20,
  BUILTIN_NOTICE = 30,
  BUILTIN_POS_QUESTION = 31,
  BUILTIN_TEXT_PAGE = 48,
};

// Error codes of the error text.
enum : int {
  APPERR_GENERAL = 0,
  APPERR_FILE_ACCESS = 1,
  APPERR_NO_MEMORY = 2,
};

// Menu bar states of Applet_SetMenuBar.
enum : int {
  MENUBAR_MAP_CHOICE = 0,
  MENUBAR_MAP = 1,
  MENUBAR_BUSY = 3,
  MENUBAR_BUSY_PAGE = 4,  // kind 1: no change
  MENUBAR_BUSY_2 = 5,     // kind 2: no change
  MENUBAR_6 = 8,
  MENUBAR_7 = 9,
  MENUBAR_8 = 10,
};

// Resource ids of the applet's package.
enum : std::uint32_t {
  RES_IMG_SPLASH = 8,
  RES_IMG_BUSY = 14,
  RES_IMG_AREA_FIRST = 15,  // 15..18: title and indicator area parts
  RES_STR_BACKGROUND = 30,
  RES_STR_BASE_URL = 99,
  RES_STR_TOP_URL = 101,
  RES_STR_START_MESSAGE = 301,
  RES_STR_POS_QUESTION = 311,
  RES_STR_NETWORK_BUSY = 332,
  RES_STR_POS_UNCONFIRMED = 336,
  RES_STR_GPS_UNRECOGNISED = 337,
  RES_STR_POS_OLD = 349,
  RES_STR_UPDATING = 363,
  RES_STR_BUSY_FRAME_WIDTH = 1601,
  RES_STR_AREA_VALUE = 1650,
  RES_STR_AREAS = 1651,
  RES_STR_TEXT_PREFIX = 11000,
};

constexpr NavRGB APP_DEFAULT_COLOUR = 0x00800000;  // a missing colour string
constexpr std::size_t APP_PAGE_BUFFER_SIZE = 409600;
constexpr std::size_t APP_TEXT_PAGE_SIZE = 1024;
constexpr std::size_t APP_START_ARGUMENT_SIZE = 2048;
constexpr std::size_t APP_PENDING_LINK_SIZE = 1024;
constexpr int APP_SETTINGS_SIZE = 23;
constexpr int APP_HISTORY_SIZE = 16;

// A storage serial of the stock-page cache: ten characters and their count.
struct StockSerial {
  char digits[10];
  std::uint8_t length;
};

// ---- Sub-records (zero-filled at start; the first word points back at the applet) ----

struct ScreenAreas {
  MViewerApp* owner;
  // Set by the start-up for the busy indicator.
  std::int16_t busyWidth, busyHeight;
  std::int32_t busyFrameCount;  // image parameter 4
  std::int32_t busyFrameWidth;  // image parameter 2
  std::int32_t busyFrameTime;   // image parameter 5, ms
  std::int32_t areaValue;       // the integer of string 1650
  // Kept by the map code.
  std::uint8_t indicatorState;  // 0 once the busy indicator took the indicator area
  NavRect titleRect;
  NavRect indicatorRect;
  std::uint8_t areaData[256];   // the screen areas of string 1651, in the map code's form
  // The busy indicator's arrangement (the map code's): the placing mode and margins of string
  // 1651, the arrangement of string 1650, the three images' places from the last layout and the
  // frame the timer-driven arrangements show.
  std::uint8_t indicatorMode;
  std::int16_t marginX, marginY;
  IImage* animImage;
  std::int16_t animX, animY;
  std::uint16_t stripWidth, stripHeight, frameCount, frameWidth, frame;
  std::int16_t framePeriod;
  IImage* leftImage;
  std::int16_t leftX, leftY;
  std::uint16_t leftScale;
  IImage* kindImage;
  std::int16_t kindX, kindY;
  std::uint16_t kindScale;
  std::int16_t computed[6];  // left x, y, kind x, y, animation x, y
  std::uint32_t layout;
  std::uint16_t scale, index;
  std::uint8_t frameTimerOn;
};

struct PageState {
  MViewerApp* owner;
  NavRect rect;
  char baseUrl[1024];
  IPopup* popup;
  NavRect popupRect;
  char* popupPage;   // URL, CR LF CR LF, the page text (helper-allocated)
  char* popupState;  // the popup control's state text (helper-allocated)
  std::uint8_t popupBaseMode;
  HtmlNotify pendingActivation;  // address, method and data are copies owned here
};

// A position request of the applet (the positioning code's): the answer's record, the
// callback record whose notify data is this record, and what the answer is for.
struct PosRequest {
  GpsInfo info;  // first: IPosDet fills it through the notify data
  EnvCallback callback;
  std::uint8_t datum;
  std::uint8_t unit;
  MViewerApp* owner;
};
// The handler of the current request kind: (failed flag, request) -> 0 to end processing, else 1.
using PosHandler = int (*)(int failed, PosRequest* request);

// ---- The applet record ----

struct MViewerApp : AppletHeader {
  IGraphics* graphics;
  IImage* busyImage;
  IImage* areaImages[4];
  IImage* splashImage;
  std::int16_t mapStartValues[5];  // cleared by the start-up, the map code's
  std::uint8_t mapOpened;
  std::uint8_t screenMode;
  std::uint8_t prevScreenMode;
  std::uint8_t mapListState;
  std::uint8_t hasPositioning;
  std::uint8_t busyShown;
  std::uint8_t loadingShown;
  std::uint8_t settings[APP_SETTINGS_SIZE];
  std::uint8_t mapValues[25];
  std::int16_t builtinPageId;  // 0 none, -1 a text page
  std::uint8_t mapPositionValues[34];
  NavRect screenRect;
  std::int32_t mapCentreX, mapCentreY;
  // The map code's position values (own position, marks, heading, scale and zoom).
  std::int32_t ownLongitude, ownLatitude;
  std::int32_t routeLongitude, routeLatitude;
  std::int16_t ownMark[2];
  std::int32_t heading;
  std::int32_t mapScale, mapZoom;
  std::uint32_t lastFixTime;
  std::uint16_t repeatEvent;
  std::uint16_t repeatKey;
  std::uint16_t repeatInterval;
  std::uint16_t repeatStep;  // set to 10 with repeatInterval
  std::uint32_t repeatTimerOn;
  std::uint32_t mapWord;
  std::int32_t pendingShowAt[4];  // longitude, latitude, spot index, angle
  std::int32_t pendingDraw[4];  // longitude, latitude, scale class, zoom-and-angle word
  std::int16_t pendingDrawValue;
  void* browserBuffers[2];
  std::int16_t mapValue16;
  char* pageBuffer;  // APP_PAGE_BUFFER_SIZE bytes
  char mapOptionFlags[64];
  std::uint8_t mapLinkValues[16];
  char textPage[APP_TEXT_PAGE_SIZE];
  IHtmlViewer3* viewer;
  std::uint8_t browserFlags[4];
  char pageUrl[1024];
  char url[2048];
  char* history[APP_HISTORY_SIZE];
  char* historyState[APP_HISTORY_SIZE];
  std::int8_t historyCursor;
  std::int8_t historyTop;
  IFont* stdFont;
  IFont* savedNormalFont;
  IFont* savedBoldFont;
  char agent[64];
  char appPlatform[32];
  char startArgument[APP_START_ARGUMENT_SIZE];
  std::uint32_t posWord;
  std::uint8_t requestRunning;
  std::uint8_t startKind;
  std::uint8_t mapPositionFlags[6];
  std::uint8_t busyKindShown;
  std::uint8_t posResumeFlags[3];
  std::uint8_t lastError;
  std::uint8_t mapFlags[8];
  std::uint8_t topPageFromStock;
  std::uint8_t positioningBusy;
  std::uint8_t suspending;
  std::uint8_t inputBlocked;
  IWeb* web;
  IWebResponse* webResponse;
  EnvCallback webCallback;
  std::int32_t bodyLength;
  ISource* postSource;
  char locationUrl[1024];
  std::uint8_t redirectCount;  // redirects followed in a row by the running page request
  IWeb* proxy;
  void* heldResource;
  IPosDet* posDet;
  // Positioning state (the positioning code's).
  PosRequest posRequest;
  PosHandler posHandler;
  std::int32_t posFailCount;
  std::uint32_t posTimeLimit;
  std::uint8_t posTracking;
  std::uint8_t posLost;
  std::uint32_t posFirstFixTime;
  std::uint8_t posPaused;
  char pendingLink[APP_PENDING_LINK_SIZE];
  StockSerial storedSerial, receivedSerial;
  std::uint8_t stockPageClean;
  std::uint8_t stockPageValid;
  // Set once a download has ended with a checked package in place: a page missing from that
  // package then shows the file error instead of downloading the same package again, and again.
  std::uint8_t stockPageDownloaded;
  std::uint8_t resuming;
  NaviSkinState naviSkin;  // the map code's navigation skin
  std::uint32_t mapPositionWord;
  char* postData;
  std::uint8_t busyKind;
  std::uint8_t mapTailValues[8];
  std::uint8_t pendingEvents;
  ScreenAreas* areas;
  MapSession* map;
  PageState* page;
  std::int16_t mapLastValues[2];
};
static_assert(std::is_trivially_default_constructible_v<MViewerApp> && std::is_trivially_destructible_v<MViewerApp>,
              "the record lives in zero-filled memory that is never constructed");

// ---- Utilities ----

// Field n (from 1) of `text` split at `separator`, copied into `out` of `size` bytes (cut to
// size - 1 bytes); with strip 1 its blanks are removed. -> out; null when the text ends before
// field n begins (out then holds an empty text).
char* Util_GetField(const char* text, int n, char separator, char* out, int size, int strip);
// Removes every blank (0x20) of `text` in place.
void Util_StripBlanks(char* text);
// The integer of field n (blanks removed, the first 63 characters); -1 when it is missing.
int Util_GetFieldInt(const char* text, int n, char separator);
// Helper_atoi of the first n (at most 15) characters; `fallback` when they are empty.
int Util_ParseIntN(const char* text, int n, int fallback);
// Helper_strtoul of the first n (at most 15) characters; `fallback` when they are empty.
unsigned long Util_ParseUlongN(const char* text, int n, int base, unsigned long fallback);
// Clears the whole of `out` and copies at most size - 1 characters.
void Util_StrCopyN(char* out, const char* text, int size);
// Ascent plus descent of the display's normal font.
int Util_GetFontHeight(IDisplay* display);
// The squared distance from p to the segment and its nearest point (qx, qy); 0xFFFFFFFF when p
// lies outside the segment's box grown by `tolerance` (the outputs then untouched) or the
// distance does not fit 32 bits.
std::uint32_t Util_NearSegment(std::int32_t px, std::int32_t py, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                               std::int32_t y2, std::int32_t* qx, std::int32_t* qy, std::int32_t tolerance);
// 1 when both rectangles exist and overlap (touching edges do not), else 0.
int Util_RectsIntersect(const NavRect* a, const NavRect* b);
// A coordinate in milliseconds of arc as URL text (at least 24 bytes of room in `out`): style 0
// degrees, minutes, seconds and hundredths (precision 1) or thousandths; style 2 the number;
// other styles degrees and hundred-thousandths. Positive values begin "%2b", negative ones "-".
void Applet_FormatCoordinate(void* unused, char* out, int unused2, std::int32_t value, int style, int precision);
// The integer of string `id` (its first 8 characters), 0 when it is missing.
int Applet_GetResInt(IShell* shell, std::uint32_t id);
// The display colour of string `id` ("RRGGBB" hexadecimal); APP_DEFAULT_COLOUR when missing.
NavRGB Applet_GetResColor(MViewerApp* app, std::uint32_t id);

// ---- Built-in pages ----

// Shows built-in page `code` (20, 30 with `resource`, 31, or 48 with `text`) and enters its mode.
void Applet_ShowBuiltinPage(MViewerApp* app, int code, int prev_mode, int resource, const char* text);
// The notice of a failed position or page request.
void Applet_ShowRequestError(MViewerApp* app, int code, int prev_mode);

// ---- Screen furniture ----

int Applet_DrawSplashScreen(MViewerApp* app, int placement);
int Applet_DrawSplashScreenPlain(MViewerApp* app);
void Applet_StopSplashAnimation(MViewerApp* app);
int Applet_LoadStartImages(MViewerApp* app);
void Applet_ShowBusyIndicator(MViewerApp* app, int kind);
void Applet_ShowBusyIndicatorOnce(MViewerApp* app, int kind);
void Applet_HideBusyIndicator(MViewerApp* app);
void Applet_ShowErrorText(MViewerApp* app, int code);
void Applet_SetMenuBar(MViewerApp* app, int state);
int Applet_GetScreenSize(MViewerApp* app, int* width, int* height);
int Applet_IsLandscape(MViewerApp* app);
void Applet_SetViewerRect(MViewerApp* app, int width, int height);
void Applet_FitViewerToScreen(MViewerApp* app);
int Applet_OnScreenResize(MViewerApp* app);

// ---- Records ----

void Record_SetOwner(void* record, MViewerApp* app);
void PageState_SetRect(PageState* page, const NavRect* rect);
int PageState_Init(PageState* page);
void PageState_Free(PageState* page);

// ---- Popup pages ----

int Popup_Create(MViewerApp* app);
void Popup_Recreate(MViewerApp* app);
void Popup_Release(MViewerApp* app);
int Popup_IsPopupPage(MViewerApp* app, const char* text);
int Popup_ShowPage(MViewerApp* app, const char* text, const char* base_url, int draw_base);
int Popup_StorePage(MViewerApp* app, const char* text, const char* url);
int Popup_Reshow(MViewerApp* app);
int Popup_SaveState(MViewerApp* app);
void Popup_GotoAnchor(MViewerApp* app, const char* text);
void Popup_Layout(MViewerApp* app);
int Popup_DrawBase(MViewerApp* app);
void Popup_SetBaseMode(MViewerApp* app, int mode);
int Popup_GetBaseMode(MViewerApp* app);
void Popup_ClearBaseMode(MViewerApp* app);
// 1 while the popup control shows a page or opens one.
int Popup_IsShown(MViewerApp* app);
int Popup_HandleKey(MViewerApp* app, std::uint16_t event, std::uint16_t key);
void Browser_OnPopupNotify(void* app, HtmlNotify* record);
void Popup_FreeTexts(MViewerApp* app);
// Turns the embedded map objects of `page` into links in place; the length is kept.
// -> 1, or 0 without memory.
int Page_RewriteObjects(MViewerApp* app, char* page);
// The value of `name` (its "=" included) in the tag at `tag` into `out` of `size` bytes.
// -> 1 found, else 0.
int Page_GetTagAttr(char* tag, const char* name, char* out, int size);

// ---- Settings file, defaults and fonts ----

// The file of the settings bytes in the data folder.
inline constexpr char APP_SETTINGS_FILE[] = "mviewer.cnf";
// Reads the 23 bytes of `name`. -> 0 when read; 1 when the file is missing, of another size or
// unreadable and the defaults were set (without changing the font).
int Settings_LoadFile(MViewerApp* app, const char* name);
// Writes the 23 bytes to `name` through "NAME.new" and one replacing move; on failure the old
// file stays as it was. -> 0 saved, 1 failed.
int Settings_SaveFile(MViewerApp* app, const char* name);
// The defaults; a changed font byte is applied. -> 1, or 0 when the font could not be applied.
int Settings_SetDefaults(MViewerApp* app);
// 1 when the standard-height font is taller than 13 pixels, else 0.
int Settings_IsLargeFontDefault(MViewerApp* app);
// Makes the normal font the one the font byte chooses and re-creates the request chain and the
// popup control for it. -> 1 when both were made again, else 0.
int Settings_ApplyFont(MViewerApp* app);
// 1 when guidance alerts vibrate now, else 0.
int Settings_IsVibrationOn(MViewerApp* app);
// At start: the normal font also as the bold one, the standard font and, by the font byte, it
// as the normal one. At free: the fonts put back.
void Applet_InitFonts(MViewerApp* app);
void Applet_ReleaseFonts(MViewerApp* app);

// ---- Stock-page checks ----

// Checks "stockpage.db" into stockPageValid and, when valid, loads the serial. -> stockPageValid.
int StockPage_Open(MViewerApp* app);
// -> 1 when "stockpage.db" passes the package check, else 0.
int StockPage_Verify(MViewerApp* app);
// The stored serial from the package's "SERIALNO_T" (ten digits) and the received one equal to
// it; without one "0000000000" and "9999999999". -> 1 (0 without an applet).
int StockPage_LoadSerial(MViewerApp* app);
// 1 when the stored serial is lower than the received one.
int StockPage_IsOutdated(MViewerApp* app);

// ---- Lifecycle helpers ----

// Posts own event `event` (0x7001..0x7FFE) through the shell and counts it when the ring took
// it. -> the shell's result; 0 for any other event.
int Applet_PostEvent(MViewerApp* app, std::uint32_t clsid, std::uint16_t event, std::uint16_t wparam,
                     std::uintptr_t dwparam);
// Asks the host to close the applet, unless a suspend is running. -> the shell's result.
int Applet_Close(MViewerApp* app);
// Returns to the screen of prevScreenMode.
void Applet_ReturnToPreviousScreen(MViewerApp* app);

// ---- Module entry and events ----

constexpr std::uint32_t APPLET_CLSID = 0x01013284;
// A new applet record in *out for class id APPLET_CLSID (the module entry Applet_New of
// nav/applet/module makes the applet through it). -> 0, else 1 and null.
int MViewerApp_New(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out);
// Every event of the environment. -> 1 consumed, 0 not.
int Applet_HandleEvent(IApplet* applet, std::uint16_t event, std::uint16_t wparam, std::uintptr_t dwparam);
// The free hook: releases everything the record owns.
void Applet_Free(AppletHeader* applet);
// 1 when free memory and a block of `block` bytes are available, else the error text and 0.
int Applet_CheckMemory(MViewerApp* app, std::uint32_t block, std::uint32_t minimum_free);
int Applet_OnPositioningKey(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int Applet_IsViewerEvent(MViewerApp* app, std::uint16_t event);
int Applet_IsPopupEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key);
int Applet_IsInputBlocked(MViewerApp* app, std::uint16_t event);
void Applet_OnKeyRepeatTimer(void* app);
int Applet_IsLeftKeyBackMode(int mode);
// The prefix keys as the plain up and down keys, except in map mode while the map session lets
// them through.
std::uint16_t Applet_MapPrefixKeys(MViewerApp* app, std::uint16_t event, std::uint16_t key);
