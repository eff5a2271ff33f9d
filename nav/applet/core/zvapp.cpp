// The applet record's lifecycle helpers: own events, closing, and the way back to the screen
// under the current one.
#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/services/files.h"
#include "nav/shell/shell.h"

namespace {

// Takes the applet's events and decides which screen comes next. MViewerApp_New registers
// Applet_HandleEvent, which first filters queued and blocked events, then offers the event to the
// popup and the HTML viewer, and last passes it to the handlers for start, restart, suspend,
// resume, keys, pen and own events. screenMode and prevScreenMode are the shared state that the
// handlers branch on. Suspend saves state and releases the popup and web chain; resume builds them
// again before it redraws the screen. What start allocates stays in the record until Applet_Free.
bool map_cache_purged(MViewerApp* app) {
  return app->map && app->map->viewer && IMViewer_IsCachePurged(app->map->viewer) == 1;
}

}  // namespace

// Posts an own event, from 0x7001 to 0x7FFE inclusive, and returns 0 for other numbers.
// Applet_HandleEvent drops own events while pendingEvents is 0, so they have to be posted through
// here to be counted.
int Applet_PostEvent(MViewerApp* app, std::uint32_t clsid, std::uint16_t event, std::uint16_t wparam,
                     std::uintptr_t dwparam) {
  if (event < 0x7001 || event > 0x7FFE) return 0;
  const int result = IShell_PostEvent(app->shell, 3, clsid, event, wparam, dwparam);
  // Only a post that the shell accepted is counted. Counting a failed one would leave
  // pendingEvents above zero with no event to lower it, and keys are swallowed for as long as it
  // is not zero.
  if (result) ++app->pendingEvents;
  return result;
}

// Refused with 0 while on_suspend is at work, so a helper called from there cannot close the
// applet halfway through the teardown.
int Applet_Close(MViewerApp* app) {
  if (app->suspending) return 0;
  return IShell_CloseApplet(app->shell);
}

// The checks run in a fixed order: a popup underneath, then a map, then a start with an argument,
// then an empty page history. Only when none of them applies is the last page of the history shown
// again.
void Applet_ReturnToPreviousScreen(MViewerApp* app) {
  const int prev = app->prevScreenMode;
  if (prev == MODE_POPUP) {
    Popup_Reshow(app);
    app->screenMode = MODE_POPUP;
    // The new previous screen is the one under the popup. If it stayed MODE_POPUP, the next way
    // back would lead to the same popup again.
    app->prevScreenMode = static_cast<std::uint8_t>(Popup_GetBaseMode(app));
    return;
  }
  // The guide download also leads back to the map. If the viewer reports its cache as purged, the
  // applet closes instead of drawing the map.
  if (prev == MODE_MAP || prev == MODE_GUIDE_DOWNLOAD) {
    if (map_cache_purged(app)) {
      Applet_Close(app);
      return;
    }
    app->screenMode = MODE_MAP;
    if (app->map && app->map->viewer) IMViewer_SetDrawFlags(app->map->viewer, 0x100);
    MapScreen_ShowCurrent(app->map);
    return;
  }
  // on_start sets startKind when the applet was started with an argument and loads no top page
  // then, so going back from its first screen ends the applet.
  if (app->startKind != 0) {
    Applet_Close(app);
    return;
  }
  // With no page to return to, the position question and the unconfirmed-position notice close the
  // applet. Other screens go to the top page, but only if the stock package verifies.
  if (Browser_IsHistoryEmpty(app)) {
    if (app->screenMode == MODE_POS_QUESTION ||
        (app->screenMode == MODE_NOTICE && app->builtinPageId == static_cast<std::int16_t>(RES_STR_POS_UNCONFIRMED))) {
      Applet_Close(app);
      return;
    }
    if (app->screenMode != MODE_POPUP) app->screenMode = MODE_PAGE;
    if (!StockPage_Verify(app))
      Applet_Close(app);
    else
      Browser_LoadTopPage(app, MODE_PAGE, 0);
    return;
  }
  Browser_ReshowPage(app);
}

// ---- Module entry, events and lifecycle ----

namespace {

// The EV_HOST_ numbers are second numbers for the same actions and reach the same handlers.
// OWN_FIRST and OWN_LAST must match the range that Applet_PostEvent accepts.
enum : std::uint16_t {
  EV_START = 0, EV_STOP = 1, EV_SUSPEND = 2, EV_RESUME = 3, EV_ARG = 6, EV_ARG2 = 7,
  EV_HOST_START = 0x8001, EV_HOST_ARG = 0x8002, EV_HOST_RESUME = 0x8003, EV_HOST_SUSPEND = 0x8004,
  EV_HOST_STOP = 0x8005,
  OWN_FIRST = 0x7001, OWN_LAST = 0x7FFE,
  OWN_CLOSE = 0x7001, OWN_NO_MEMORY = 0x7005, OWN_BROWSER = 0x7007, OWN_SHOW_MAP = 0x700F,
  OWN_GUIDE = 0x7011, OWN_GUIDE_POINTS = 0x7012, OWN_DRAW_MAP = 0x7013, OWN_LINK = 0x701D,
};

bool is_own(std::uint16_t event) { return event >= OWN_FIRST && event <= OWN_LAST; }
bool is_start_or_resume(std::uint16_t e) { return e == EV_START || e == EV_HOST_START || e == EV_RESUME || e == EV_HOST_RESUME; }
// Null until both the map session and its viewer exist. The helpers below treat that as no
// download, no flag set and nothing to draw.
IMViewer* map_viewer(MViewerApp* app) { return app->map ? app->map->viewer : nullptr; }
bool download_running(MViewerApp* app) {
  IMViewer* v = map_viewer(app);
  return v && IMViewer_GetDownloadState(v) == 1;
}
void draw_flags(MViewerApp* app, std::uint32_t flags) {
  if (IMViewer* v = map_viewer(app)) IMViewer_SetDrawFlags(v, flags);
}
bool draw_flag_set(MViewerApp* app, std::uint32_t flag) {
  IMViewer* v = map_viewer(app);
  return v && (IMViewer_GetDrawFlags(v) & flag) != 0;
}
void cancel_repeat(MViewerApp* app) { IShell_CancelTimer(app->shell, Applet_OnKeyRepeatTimer, app); }
// Gives an empty string for missing start data or a missing argument, so callers can test the
// first character without a null check.
const char* start_argument_of(std::uintptr_t data) {
  const auto* info = reinterpret_cast<const AppStartInfo*>(data);
  return info && info->start_argument ? info->start_argument : "";
}

// Allocates the parts, then loads the settings, graphics, images and sessions. A failed step
// returns 0 and leaves what was already created in the record for Applet_Free. Too little memory
// returns 1, because Applet_CheckMemory has already shown the error.
int on_start(MViewerApp* app, std::uintptr_t data) {
  if (!Applet_CheckMemory(app, 50000, 500000)) return 1;
  // Each part is allocated only when it is still null, so a second start event keeps the existing
  // ones instead of leaking them.
  if (!app->pageBuffer) app->pageBuffer = static_cast<char*>(NAV_ALLOC(APP_PAGE_BUFFER_SIZE));
  if (!app->areas) app->areas = static_cast<ScreenAreas*>(NAV_ALLOC(sizeof(ScreenAreas)));
  if (!app->map) app->map = static_cast<MapSession*>(NAV_ALLOC(sizeof(MapSession)));
  if (!app->page) app->page = static_cast<PageState*>(NAV_ALLOC(sizeof(PageState)));
  if (!app->pageBuffer || !app->areas || !app->map || !app->page) return 0;
  // The owner is set before MapSession_Init and PageState_Init, which are handed only the part and
  // not the applet.
  Record_SetOwner(app->areas, app);
  Record_SetOwner(app->map, app);
  Record_SetOwner(app->page, app);
  Settings_LoadFile(app, APP_SETTINGS_FILE);
  void* graphics = nullptr;
  if (!app->graphics) {
    if (IShell_CreateInstance(app->shell, CLSID_GRAPHICS, &graphics) != NAV_SUCCESS || !graphics) return 0;
    app->graphics = static_cast<IGraphics*>(graphics);
  }
  Applet_InitFonts(app);
  app->startKind = start_argument_of(data)[0] ? 1 : 0;
  DeviceInfo info{};
  IShell_GetDeviceInfo(app->shell, &info);
  // Takes bit 5 of the device flags: 0x20 gives 1, 0x40 gives 0.
  app->hasPositioning = (info.flags >> 5) & 1;
  app->screenRect = NavRect{0, 0, static_cast<std::int16_t>(info.screen_width), static_cast<std::int16_t>(info.screen_height)};
  app->screenMode = MODE_PAGE;
  Applet_DrawSplashScreenPlain(app);
  if (!Applet_LoadStartImages(app)) return 0;
  if (!Browser_GetResourceUrl(app, RES_STR_TOP_URL, app->url, 2047)) return 0;
  // The result is not checked, so a missing or damaged stock package does not stop the start.
  StockPage_Open(app);
  if (!MapSession_Init(app->map)) return 0;
  MapScreen_SetScreenSize(app->map, &app->screenRect);
  if (!PageState_Init(app->page)) return 0;
  PageState_SetRect(app->page, &app->screenRect);
  if (!Applet_CreateWebChain(app)) return 0;
  Popup_Create(app);
  // A start with an argument loads no page here; on_restart handles the argument when its own
  // event arrives.
  if (app->startKind != 0) return 1;
  if (app->settings[0] == 0) return Browser_LoadTopPage(app, MODE_PAGE, 1);
  Applet_ShowBuiltinPage(app, BUILTIN_START_MESSAGE, MODE_PAGE, 0, nullptr);
  return 1;
}

// Handles an argument that arrives for the running applet. It stops navigation, empties the page
// history and rebuilds the web chain and popup, so nothing of the earlier session is left to go
// back to. startKind is cleared, so the way back follows the page history again.
int on_restart(MViewerApp* app, const char* argument) {
  app->startKind = 0;
  if (app->screenMode == MODE_CLOSING) return 0;
  NaviMode_StopAll(app);
  Browser_ClearHistory(app);
  Applet_ReleaseWebChain(app);
  // The result is kept in a variable so that the busy indicator is hidden on failure too.
  const int chain = Applet_CreateWebChain(app);
  Applet_HideBusyIndicator(app);
  if (!chain) {
    // The error is posted as an own event and shown when on_own_event receives it. MODE_CLOSING
    // makes the next key that reaches on_key close the applet.
    Applet_PostEvent(app, APPLET_CLSID, OWN_NO_MEMORY, 0, 0);
    app->screenMode = MODE_CLOSING;
    return 1;
  }
  Popup_Release(app);
  Popup_Create(app);
  Applet_DrawSplashScreenPlain(app);
  if (app->settings[0] == 0) {
    if (!Applet_HandleStartArgument(app, argument ? argument : "")) {
      Applet_ShowErrorText(app, APPERR_GENERAL);
      return 0;
    }
    return 1;
  }
  // The start message comes first, so the argument is kept in the record, cut to
  // APP_START_ARGUMENT_SIZE.
  Helper_strlcpy(app->startArgument, argument ? argument : "", APP_START_ARGUMENT_SIZE);
  Applet_ShowBuiltinPage(app, BUILTIN_START_MESSAGE, MODE_PAGE, 0, nullptr);
  return 1;
}

// Stops positioning, voice and timers, saves what resume needs, and releases the popup and web
// chain. It does nothing when on_start did not get as far as allocating the parts.
int on_suspend(MViewerApp* app) {
  if (!app->areas || !app->map || !app->page) return 1;
  app->suspending = 1;
  cancel_repeat(app);
  if (draw_flag_set(app, 0x20000)) draw_flags(app, 0x10000);
  app->repeatTimerOn = 0;
  std::uint8_t restart_positioning = 0;
  // Tracking has to be read before Pos_Stop ends it. The three resume flags are folded into the
  // last one, which is written after the teardown: {1, 0, 0} becomes {0, 0, 1}, or all zeros when
  // the guide download lies under the screen.
  if (Pos_IsTracking(app) || app->posResumeFlags[0] || app->posResumeFlags[1] || app->posResumeFlags[2]) {
    app->posResumeFlags[0] = app->posResumeFlags[1] = app->posResumeFlags[2] = 0;
    if (app->prevScreenMode != MODE_GUIDE_DOWNLOAD) restart_positioning = 1;
  }
  Pos_Stop(app);
  Nav_ReleaseAndClear(app->posDet);
  Voice_Stop(app);
  NaviSkin_StopBlink(app);
  Guide_EndReroute(app, 0);
  app->repeatEvent = 0;
  app->repeatKey = 0;
  draw_flags(app, 0x100);
  // The page and popup states are saved before the popup and the web chain are released below. A
  // page whose request is still running is not saved.
  if (app->screenMode == MODE_PAGE && !app->requestRunning) Browser_SaveViewerState(app);
  MapSession_SetModeFlag(app, 0);
  if (app->screenMode == MODE_POPUP) Popup_SaveState(app);
  Popup_Release(app);
  Applet_ReleaseWebChain(app);
  Applet_HideBusyIndicator(app);
  Applet_StopSplashAnimation(app);
  app->posResumeFlags[2] = restart_positioning;
  app->positioningBusy = 0;
  // on_resume has no case for these two screens and would take them to its map branch, so the
  // screen under them is remembered instead.
  if (app->screenMode == MODE_POSITIONING || app->screenMode == MODE_NOTICE) app->screenMode = app->prevScreenMode;
  app->suspending = 0;
  // Stays set until the next start or resume event clears it in Applet_IsInputBlocked.
  app->inputBlocked = 1;
  return 1;
}

void show_notice_for_start(MViewerApp* app) {
  if (app->builtinPageId != 0)
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, app->prevScreenMode, app->builtinPageId, nullptr);
  else
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, MODE_PAGE, RES_STR_NETWORK_BUSY, nullptr);
}

void back_to_map(MViewerApp* app) {
  app->screenMode = MODE_MAP;
  draw_flags(app, 0x500);
  MapScreen_ShowCurrent(app->map);
}

// Builds the web chain and popup again, then redraws the screen that was left, chosen by
// screenMode. Each path returns 1, also after an error, because the error text is then on the
// screen.
int on_resume(MViewerApp* app, std::uintptr_t data) {
  if (app->screenMode == MODE_CLOSING || !app->areas || !app->map || !app->page) {
    Applet_ShowErrorText(app, app->lastError);
    return 1;
  }
  if (!Applet_CheckMemory(app, 50000, 200000)) return 1;
  if (!Applet_CreateWebChain(app)) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 1;
  }
  app->resuming = 1;
  Popup_Create(app);
  Voice_ResetQueue(app);
  // With a start argument no old screen is redrawn; only the released objects are rebuilt.
  if (!start_argument_of(data)[0]) {
    const int mode = app->screenMode;
    switch (mode) {
      case MODE_START_MESSAGE: Applet_ShowBuiltinPage(app, BUILTIN_START_MESSAGE, app->prevScreenMode, 0, nullptr); break;
      case MODE_POS_QUESTION: Applet_ShowBuiltinPage(app, BUILTIN_POS_QUESTION, app->prevScreenMode, 0, nullptr); break;
      case MODE_TEXT_PAGE: {
        char text[APP_TEXT_PAGE_SIZE];
        // The text is passed as a local copy, so the call does not get a pointer into the record
        // it is working on.
        Helper_strlcpy(text, app->textPage, sizeof text);
        Applet_ShowBuiltinPage(app, BUILTIN_TEXT_PAGE, app->prevScreenMode, 0, text);
        break;
      }
      case MODE_SETTINGS: Settings_BuildPage(app, app->prevScreenMode); break;
      case MODE_FONT_CHOICE:
      case MODE_STARTMSG_CHOICE: Settings_BuildChoicePage(app, mode, app->prevScreenMode); break;
      // These two position questions are not shown again; the last page takes their place, or the
      // applet closes when there is none.
      case MODE_POS_ACTIVEMAP:
      case MODE_POS_ROUTE:
        if (Browser_IsHistoryEmpty(app)) {
          Applet_Close(app);
        } else {
          app->screenMode = MODE_PAGE;
          Browser_ReshowPage(app);
        }
        break;
      case MODE_POPUP: {
        if (app->startKind != 0) {
          show_notice_for_start(app);
          break;
        }
        // The popup is shown again over its base screen. When that does not give 1, the base
        // screen itself becomes current, so the user does not stay in popup mode without a popup.
        const int base = Popup_GetBaseMode(app);
        if (base == MODE_PAGE && Browser_IsHistoryEmpty(app)) {
          Browser_LoadTopPage(app, MODE_PAGE, 1);
        } else if (Popup_Reshow(app) != 1) {
          app->screenMode = static_cast<std::uint8_t>(base);
          if (base == MODE_MAP || base == MODE_MAP_LIST) {
            back_to_map(app);
          } else if (base == MODE_PAGE) {
            if (Browser_IsHistoryEmpty(app))
              Applet_Close(app);
            else
              Browser_ReshowPage(app);
          }
        }
        break;
      }
      case MODE_PAGE:
        if (app->startKind != 0) {
          show_notice_for_start(app);
        } else if (Browser_IsHistoryEmpty(app)) {
          Browser_LoadTopPage(app, MODE_PAGE, 1);
        } else {
          Applet_FitViewerToScreen(app);
          Browser_ReshowPage(app);
        }
        break;
      // The remaining modes go back to the map, unless its cache was purged: then the last page is
      // shown, or the applet closes when the history is empty.
      default:
        if (map_viewer(app) && IMViewer_IsCachePurged(map_viewer(app)) == 1) {
          if (Browser_IsHistoryEmpty(app)) {
            Applet_Close(app);
          } else {
            app->screenMode = MODE_PAGE;
            Browser_ReshowPage(app);
          }
        } else {
          // Sets the mode flag again that on_suspend cleared.
          MapSession_SetModeFlag(app, 1);
          back_to_map(app);
        }
        break;
    }
  }
  app->resuming = 0;
  return 1;
}

// Runs an event posted through Applet_PostEvent. The screen may have changed since the post, so
// the map case checks the mode again and still reports the event as handled when there is nothing
// to draw.
int on_own_event(MViewerApp* app, std::uint16_t event, std::uint16_t wparam) {
  switch (event) {
    case OWN_CLOSE: Applet_Close(app); return 1;
    case OWN_NO_MEMORY: Applet_ShowErrorText(app, APPERR_NO_MEMORY); return 1;
    case OWN_BROWSER:
      if (app->screenMode != MODE_START_MESSAGE) app->screenMode = MODE_PAGE;
      Applet_OpenSystemBrowser(app, app->url);
      return 1;
    // These four numbers are accepted without any action.
    case 0x700B: case 0x700C: case 0x700D: case 0x7014: return 1;
    case OWN_SHOW_MAP:
      if (!download_running(app) && app->screenMode == MODE_MAP) {
        draw_flags(app, 0x100);
        if (wparam == 1)
          MapScreen_ShowAt(app->map, app->pendingShowAt[0], app->pendingShowAt[1], app->pendingShowAt[2], app->pendingShowAt[3]);
        else
          MapScreen_ShowCurrent(app->map);
      }
      return 1;
    case OWN_GUIDE: {
      char command[64];
      // 0xFFFF means that no direction is given. Any other value is appended, so 3 gives
      // "guide=1&pos=1&auto=1&dir=3".
      if (wparam == 0xFFFF)
        Helper_strlcpy(command, "guide=1&pos=1&auto=1", sizeof command);
      else
        Helper_snprintf(command, sizeof command, "guide=1&pos=1&auto=1&dir=%li", static_cast<long>(wparam));
      Guide_Start(app, command);
      return 1;
    }
    case OWN_GUIDE_POINTS: Guide_RequestGuidePoints(app, 0x10000, 0); return 1;
    case OWN_DRAW_MAP:
      if (!download_running(app)) {
        draw_flags(app, 0x1000);
        NavRect view{};
        MapScreen_GetViewRect(app->map, &view);
        if (IMViewer* v = map_viewer(app)) IMViewer_Draw(v, app->graphics, &view, app->pendingDraw);
      }
      return 1;
    case OWN_LINK: Browser_OnLinkEvent(app); return 1;
    default: return 0;
  }
}

bool is_repeat_key(std::uint16_t key) {
  return key == KEY_STAR || key == KEY_POUND || key == KEY_UP || key == KEY_DOWN || key == KEY_LEFT || key == KEY_RIGHT;
}

// Sends a key to the handler of the current screen. Screens from MODE_NOTICE up without a handler
// of their own react only to the left and clear keys, and the others swallow the key.
int on_key(MViewerApp* app, std::uint16_t key, std::uintptr_t data) {
  if (app->screenMode == MODE_CLOSING) {
    Applet_Close(app);
    return 1;
  }
  // A new key first ends the old repetition. Only the star, pound and arrow keys on the map start
  // one again, and 0x100 is the value that Applet_OnKeyRepeatTimer tests for.
  app->repeatEvent = 0;
  app->repeatKey = 0;
  if (is_repeat_key(key) && app->screenMode == MODE_MAP) {
    app->repeatEvent = 0x100;
    app->repeatKey = key;
    if (app->settings[21] == 0 && app->repeatTimerOn && map_viewer(app)) draw_flags(app, 0x20000);
  }
  if (key == 0xE02E) return 1;
  switch (app->screenMode) {
    case MODE_MAP: {
      const int result = MapScreen_HandleKey(app, EVT_KEY, key, data);
      // No repeat timer is started when a request is running after the key was handled.
      if (app->requestRunning) return 1;
      if (app->repeatEvent) {
        // The first press starts the timer. A further press while it runs starts the wait anew if
        // settings[21] is 0; otherwise the running timer is left alone, so two never run for one
        // applet.
        if (!app->repeatTimerOn) {
          app->repeatTimerOn = 1;
          IShell_SetTimer(app->shell, app->repeatInterval, Applet_OnKeyRepeatTimer, app);
        } else if (app->settings[21] == 0) {
          cancel_repeat(app);
          IShell_SetTimer(app->shell, app->repeatInterval, Applet_OnKeyRepeatTimer, app);
        }
      }
      return result;
    }
    case MODE_PAGE: return Browser_HandlePageEvent(app, EVT_KEY, key, data);
    case MODE_POPUP: return Popup_HandleKey(app, EVT_KEY, key);
    case MODE_MAP_LIST: return MapList_HandleEvent(app, EVT_KEY, key, data);
    case MODE_POSITIONING: return Applet_OnPositioningKey(app, EVT_KEY, key, data);
    case MODE_GUIDE_DOWNLOAD: return Guide_HandleDownloadModeEvent(app, EVT_KEY, key, data);
    default: break;
  }
  if (app->screenMode < MODE_NOTICE) return 1;
  if (key == KEY_LEFT) {
    // Left works as back only on the settings and choice screens, and only when a page lies under
    // them.
    if (Applet_IsLeftKeyBackMode(app->screenMode) && app->prevScreenMode == MODE_PAGE) Applet_ReturnToPreviousScreen(app);
  } else if (key == KEY_CLR) {
    // Tested before the return, which changes screenMode. Leaving the old-position notice with the
    // clear key also ends the guide.
    if (app->screenMode == MODE_NOTICE && app->builtinPageId == static_cast<std::int16_t>(RES_STR_POS_OLD)) Guide_Stop(app);
    Applet_ReturnToPreviousScreen(app);
    // If the way back ended at a popup, its base mode is still needed for the next step back.
    if (app->screenMode != MODE_POPUP) Popup_ClearBaseMode(app);
  }
  return 1;
}

}  // namespace

// Returns 0 on success and 1 on failure, with the output pointer set to null on each failure after
// its own null check. The parts are not allocated here but by the start event.
int MViewerApp_New(std::uint32_t clsid, IShell* shell, IModule* module, IApplet** out) {
  if (!out) return 1;
  *out = nullptr;
  if (clsid != APPLET_CLSID) return 1;
  IApplet* applet = nullptr;
  if (!AppletRecord_New(sizeof(MViewerApp), clsid, shell, module, Applet_HandleEvent, Applet_Free, &applet)) return 1;
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  if (!app->shell) {
    applet->ops->Release(applet);
    return 1;
  }
  app->inputBlocked = 0;
  app->suspending = 0;
  app->screenMode = MODE_NONE;
  *out = applet;
  return 0;
}

// Besides answering, this lifts the block when a start or resume event comes, so it has to see the
// event before any handler does. OWN_CLOSE passes even while input is blocked.
int Applet_IsInputBlocked(MViewerApp* app, std::uint16_t e) {
  if (is_start_or_resume(e)) {
    app->inputBlocked = 0;
    return 0;
  }
  if (!app->inputBlocked) return 0;
  if ((e >= 0x100 && e <= 0x105) || (e >= 0x300 && e <= 0x303) || (e >= 0x500 && e <= 0x502)) return 1;
  return e >= 0x7000 && e != OWN_CLOSE ? 1 : 0;
}

// Turns the two prefix keys into plain up and down for events 0x100 to 0x103. On the map they keep
// their own codes while prefixKeys is 0, so the map can tell them from the arrows.
std::uint16_t Applet_MapPrefixKeys(MViewerApp* app, std::uint16_t event, std::uint16_t key) {
  if (event < 0x100 || event > 0x103) return key;
  if (key != KEY_UP_PREFIX && key != KEY_DOWN_PREFIX) return key;
  if (app->screenMode == MODE_MAP && app->map && app->map->prefixKeys == 0) return key;
  return key == KEY_UP_PREFIX ? KEY_UP : KEY_DOWN;
}

// Suspend, resume and events during a running request are kept from the popup. So is the clear key
// on the start message.
int Applet_IsPopupEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key) {
  return app->viewer && app->page && app->page->popup && event != EV_SUSPEND && event != EV_RESUME && !app->requestRunning &&
                 !(app->screenMode == MODE_START_MESSAGE && key == KEY_CLR)
             ? 1
             : 0;
}

// The viewer gets events on a page and on the screens numbered above 19. A key release still gets
// through while a request runs; other events do not.
int Applet_IsViewerEvent(MViewerApp* app, std::uint16_t event) {
  return app->viewer && (app->screenMode == MODE_PAGE || app->screenMode > 19) && event != EV_SUSPEND &&
                 event != EV_RESUME && (!app->requestRunning || event == EVT_KEY_RELEASE)
             ? 1
             : 0;
}

int Applet_IsLeftKeyBackMode(int mode) {
  return mode == MODE_SETTINGS || mode == MODE_FONT_CHOICE || mode == MODE_STARTMSG_CHOICE ? 1 : 0;
}

// Returns 1 for a handled event. The order matters: the count of own events first, then the input
// block, then the key mapping, so that popup, viewer and handlers all see the same key.
int Applet_HandleEvent(IApplet* applet, std::uint16_t event, std::uint16_t wparam, std::uintptr_t dwparam) {
  auto* app = static_cast<MViewerApp*>(static_cast<AppletHeader*>(applet));
  // Own events posted before a start or resume are dropped; keys wait while own events are due.
  if (app->pendingEvents != 0) {
    if (event == EVT_KEY_RELEASE) {
      app->repeatEvent = 0;
      app->repeatKey = 0;
      return 1;
    }
    if (event == EVT_KEY || event == EVT_KEY_PRESS) return 1;
    if (is_own(event)) --app->pendingEvents;
    // Example: two own events are queued when a resume arrives. The count goes from 2 to 0, and if
    // nothing new is posted, both are dropped on arrival.
    if (is_start_or_resume(event)) app->pendingEvents = 0;
  } else if (is_own(event)) {
    return 0;
  }
  if (Applet_IsInputBlocked(app, event)) return 0;
  wparam = Applet_MapPrefixKeys(app, event, wparam);
  if (Applet_IsPopupEvent(app, event, wparam)) {
    // Read before the popup gets the event, because handling it may close the popup. The viewer
    // must not then act on the same event.
    const bool shown = Popup_IsShown(app) != 0;
    if (IPopup_HandleEvent(app->page->popup, event, wparam, static_cast<std::uint32_t>(dwparam))) return 1;
    if (Applet_IsViewerEvent(app, event) && !shown &&
        IHtmlViewer3_HandleEvent(app->viewer, event, wparam, static_cast<std::uint32_t>(dwparam)))
      return 1;
  } else if (Applet_IsViewerEvent(app, event) && !Popup_IsShown(app) &&
             IHtmlViewer3_HandleEvent(app->viewer, event, wparam, static_cast<std::uint32_t>(dwparam))) {
    return 1;
  }
  switch (event) {
    case EV_START: case EV_HOST_START: return on_start(app, dwparam);
    case EV_ARG: case EV_ARG2: case EV_HOST_ARG: return on_restart(app, reinterpret_cast<const char*>(dwparam));
    case EV_SUSPEND: case EV_HOST_SUSPEND: return on_suspend(app);
    case EV_RESUME: case EV_HOST_RESUME: return on_resume(app, dwparam);
    case EV_STOP: case EV_HOST_STOP:
      // In closing mode the splash screen is not drawn, so the screen stays as it is.
      if (app->screenMode != MODE_CLOSING) Applet_DrawSplashScreenPlain(app);
      cancel_repeat(app);
      return 0;
    case EVT_SCREEN_SIZE: return Applet_OnScreenResize(app);
    case EVT_PEN_DOWN:
      if (app->screenMode == MODE_MAP) return MapScreen_OnPenDown(app, event, wparam, dwparam) == 1 ? 1 : 0;
      if (app->screenMode == MODE_MAP_LIST) return MapList_OnPenDown(app, event, wparam, dwparam) == 1 ? 1 : 0;
      return 0;
    case EVT_PEN_MOVE:
      return app->screenMode == MODE_MAP && MapScreen_OnPenMove(app, event, wparam, dwparam) == 1 ? 1 : 0;
    case EVT_PEN_UP:
      return app->screenMode == MODE_MAP && MapScreen_OnPenUp(app, event, wparam, dwparam) == 1 ? 1 : 0;
    case EVT_KEY_RELEASE:
      // The timer is not cancelled here; it finds repeatEvent cleared at its next tick and ends
      // the repetition itself.
      app->repeatEvent = 0;
      app->repeatKey = 0;
      return 1;
    case EVT_KEY_PRESS: return 0;
    case EVT_KEY: return on_key(app, wparam, dwparam);
    default: break;
  }
  return is_own(event) ? on_own_event(app, event, wparam) : 0;
}

// Repeats the held key for as long as the map is shown in map-only mode, setting itself again each
// time. It calls MapScreen_HandleKey directly, because on_key would reset the repeat state and
// handle the timer itself.
void Applet_OnKeyRepeatTimer(void* data) {
  auto* app = static_cast<MViewerApp*>(data);
  if (app->repeatEvent == 0x100 && app->screenMode == MODE_MAP && NaviSkin_IsMapOnlyMode(app)) {
    if (app->settings[21] == 0) draw_flags(app, 0x20000);
    MapScreen_HandleKey(app, EVT_KEY, app->repeatKey, 0);
    IShell_SetTimer(app->shell, app->repeatInterval, Applet_OnKeyRepeatTimer, app);
    return;
  }
  app->repeatTimerOn = 0;
  // The flag was set during the repetition. It is followed by 0x10000 here and the map is drawn
  // once more, but only if it is still on screen and neither a download nor a request is running.
  if (draw_flag_set(app, 0x20000)) {
    draw_flags(app, 0x10000);
    if (app->screenMode == MODE_MAP && !download_running(app) && !app->requestRunning) {
      draw_flags(app, 0x400);
      MapScreen_ShowCurrent(app->map);
    }
  }
}

// Needs both enough free memory in total and one available block of the given size. It shows the
// error itself, so callers only have to return; a heap object that cannot be created counts as too
// little memory.
int Applet_CheckMemory(MViewerApp* app, std::uint32_t block, std::uint32_t minimum_free) {
  void* heap = nullptr;
  int ok = 0;
  if (IShell_CreateInstance(app->shell, CLSID_HEAP, &heap) == NAV_SUCCESS && heap) {
    auto* h = static_cast<IHeap*>(heap);
    DeviceInfo info{};
    IShell_GetDeviceInfo(app->shell, &info);
    const std::uint32_t used = NavOps<IHeapOps>(h)->GetMemStats(h);
    // The values are unsigned, so the comparison keeps a used size above the total from wrapping
    // to a huge free size: total 100 and used 120 give 0.
    const std::uint32_t free_memory = info.total_memory > used ? info.total_memory - used : 0;
    ok = free_memory >= minimum_free && NavOps<IHeapOps>(h)->CheckAvail(h, block) ? 1 : 0;
    h->ops->Release(h);
  }
  if (!ok) Applet_ShowErrorText(app, APPERR_NO_MEMORY);
  return ok;
}

// Only the clear key cancels positioning; other keys are swallowed. Positioning is stopped before
// the screen changes, and a route question with no page under it closes the applet.
int Applet_OnPositioningKey(MViewerApp* app, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  if (key != KEY_CLR) return 1;
  Pos_Stop(app);
  app->positioningBusy = 0;
  Applet_HideBusyIndicator(app);
  if (app->prevScreenMode == MODE_POS_ROUTE && Browser_IsHistoryEmpty(app))
    Applet_Close(app);
  else
    Applet_ReturnToPreviousScreen(app);
  return 1;
}

// Releases what the record holds, but not the record itself. It must also work when on_start
// stopped halfway, so the map and page are tested before their contents are freed.
void Applet_Free(AppletHeader* header) {
  auto* app = static_cast<MViewerApp*>(header);
  Nav_ReleaseAndClear(app->graphics);
  Applet_ReleaseFonts(app);
  Applet_ReleaseWebChain(app);
  // Positioning is stopped while its object still exists, in the same order as in on_suspend.
  Pos_Stop(app);
  Nav_ReleaseAndClear(app->posDet);
  Applet_HideBusyIndicator(app);
  app->busyKindShown = 0;
  MapScreen_ReleaseOverlay(app);
  Nav_ReleaseAndClear(app->busyImage);
  for (IImage*& image : app->areaImages) Nav_ReleaseAndClear(image);
  Applet_StopSplashAnimation(app);
  for (void*& buffer : app->browserBuffers) {
    Helper_Free(buffer);
    buffer = nullptr;
  }
  Helper_Free(app->pageBuffer);
  app->pageBuffer = nullptr;
  Helper_Free(app->postData);
  app->postData = nullptr;
  // These two run while the map session and page state are still allocated.
  NaviSkin_FreeParts(app);
  Browser_FreeState(app);
  if (app->map) {
    // The contents go first, then the block that holds the pointers to them; the other order would
    // read freed memory.
    MapSession_Free(app->map);
    Helper_Free(app->map);
    app->map = nullptr;
  }
  if (app->page) {
    PageState_Free(app->page);
    Helper_Free(app->page);
    app->page = nullptr;
  }
  Helper_Free(app->areas);
  app->areas = nullptr;
}
