// The applet record's lifecycle helpers: own events, closing, and the way back to the screen
// under the current one.
#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/env/class_ids.h"
#include "nav/shell/shell.h"

namespace {

bool map_cache_purged(MViewerApp* app) {
  return app->map && app->map->viewer && IMViewer_IsCachePurged(app->map->viewer) == 1;
}

}  // namespace

int Applet_PostEvent(MViewerApp* app, std::uint32_t clsid, std::uint16_t event, std::uint16_t wparam,
                     std::uintptr_t dwparam) {
  if (event < 0x7001 || event > 0x7FFE) return 0;
  const int result = IShell_PostEvent(app->shell, 3, clsid, event, wparam, dwparam);
  if (result) ++app->pendingEvents;
  return result;
}

int Applet_Close(MViewerApp* app) {
  if (app->suspending) return 0;
  return IShell_CloseApplet(app->shell);
}

void Applet_ReturnToPreviousScreen(MViewerApp* app) {
  const int prev = app->prevScreenMode;
  if (prev == MODE_POPUP) {
    Popup_Reshow(app);
    app->screenMode = MODE_POPUP;
    app->prevScreenMode = static_cast<std::uint8_t>(Popup_GetBaseMode(app));
    return;
  }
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
  if (app->startKind != 0) {
    Applet_Close(app);
    return;
  }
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
