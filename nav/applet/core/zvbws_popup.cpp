// Popup pages: the popup control over the screen under it, the stored popup page and its state,
// its keys and notifications; and the rewrite of the embedded map objects of every page.
#include <cstring>

#include "nav/applet/core/core.h"
#include "nav/applet/core/external.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"

namespace {

// The closing bracket is left out, so a tag with attributes matches too. The match is
// case-sensitive.
constexpr char kPopupTag[] = "<zv_popup";
constexpr std::uint32_t kPopupProperties = 0x0B;
// A lower bound for the work block in Popup_SaveState, not a limit on the state.
constexpr std::int32_t kStateWork = 2048;
constexpr std::uint16_t kEventLink = 0x701D;
constexpr int kUrlRoom = 1024;

// A non-null result also proves that app and app->page are usable, so callers test this one
// pointer.
IPopup* popup_of(MViewerApp* app) { return app && app->page ? app->page->popup : nullptr; }

// These are the lead byte ranges of Shift_JIS. Page_GetTagAttr needs them so that a cut value
// never ends in half a character.
bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

void fill_background(MViewerApp* app) {
  IDisplay_DrawRect(app->display, &app->screenRect, 0xFFFFFF00, Applet_GetResColor(app, RES_STR_BACKGROUND), NAV_RECT_FILL);
}

}  // namespace

// The page holds the control until Popup_Release. A control that already exists counts as success
// and is not configured again.
int Popup_Create(MViewerApp* app) {
  if (!app || !app->page) return 0;
  if (app->page->popup) return 1;
  IPopup* popup = nullptr;
  if (IPopup_New(app->shell, app->module, &popup) != NAV_SUCCESS || !popup) return 0;
  app->page->popup = popup;
  // The app pointer comes back as the first argument of Browser_OnPopupNotify.
  IPopup_SetNotifyFn(popup, Browser_OnPopupNotify, app);
  NavOps<PopupOps>(popup)->SetProperties(popup, kPopupProperties);
  IPopup_SetOption(popup, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(app->proxy));
  return 1;
}

// The saved state goes even when no new control can be made, but the stored page stays, so
// Popup_Reshow can still show it, then from its start.
void Popup_Recreate(MViewerApp* app) {
  Popup_Release(app);
  Popup_Create(app);
  if (app && app->page) {
    Helper_Free(app->page->popupState);
    app->page->popupState = nullptr;
  }
}

// Clearing the pointer makes a second call harmless. The stored page and state are not touched;
// Popup_FreeTexts frees those.
void Popup_Release(MViewerApp* app) {
  if (!app || !app->page || !app->page->popup) return;
  IPopup_Release(app->page->popup);
  app->page->popup = nullptr;
}

// The answer is 0 for a page with the tag as long as no popup control exists. The tag may stand
// anywhere in the text.
int Popup_IsPopupPage(MViewerApp* app, const char* text) {
  return popup_of(app) && text && std::strstr(text, kPopupTag) ? 1 : 0;
}

int Popup_IsShown(MViewerApp* app) {
  IPopup* p = popup_of(app);
  return p && (IPopup_IsActive(p) || IPopup_IsOpening(p)) ? 1 : 0;
}

// A return of 1 does not mean that something is shown: text that is no popup page also gives 1.
// Only a failed copy gives 0.
int Popup_ShowPage(MViewerApp* app, const char* text, const char* base_url, int draw_base) {
  if (!Popup_IsPopupPage(app, text)) return 1;
  const std::size_t length = std::strlen(text);
  // The copy is made before any drawing, so that a failed allocation leaves the screen as it was.
  auto* copy = static_cast<char*>(NAV_ALLOC(length + 1));
  if (!copy) return 0;
  std::memcpy(copy, text, length + 1);
  if (draw_base == 1) Popup_DrawBase(app);
  Popup_Layout(app);
  IPopup* p = popup_of(app);
  if (base_url) IPopup_SetOption(p, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base_url));
  IPopup_SetData(p, copy, -1);
  Helper_Free(copy);
  return 1;
}

// Address and page are kept in one block, which Popup_Reshow splits again. The old page and its
// state are freed first, so after a failed allocation nothing is stored. Neither argument may
// point into the old stored page.
int Popup_StorePage(MViewerApp* app, const char* text, const char* url) {
  if (!Popup_IsPopupPage(app, text) || !url) return 0;
  PageState* page = app->page;
  Popup_FreeTexts(app);
  // The 5 is four separator bytes and the terminator: an address of 20 and a text of 100
  // characters take 125 bytes.
  const std::size_t size = std::strlen(url) + std::strlen(text) + 5;
  auto* stored = static_cast<char*>(NAV_ALLOC(size));
  if (!stored) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  Helper_snprintf(stored, size, "%s\r\n\r\n%s", url, text);
  page->popupPage = stored;
  return 1;
}

// The split is at the first blank line, so a stored address must not contain one. The state is
// applied last because it belongs to the page just set.
int Popup_Reshow(MViewerApp* app) {
  if (!popup_of(app) || !app->page->popupPage) return 0;
  const char* stored = app->page->popupPage;
  const char* split = std::strstr(stored, "\r\n\r\n");
  char url[kUrlRoom] = {};
  const char* text = stored;
  if (split) {
    const std::size_t n = static_cast<std::size_t>(split - stored);
    // A longer address is cut to 1023 characters; the zeroed array supplies the terminator.
    std::memcpy(url, stored, n < kUrlRoom - 1 ? n : kUrlRoom - 1);
    text = split;
  }
  Popup_ShowPage(app, text, url, 1);
  if (app->page->popupState) IPopup_RestoreState(app->page->popup, app->page->popupState);
  return 1;
}

// The old state is replaced only after the new one is complete, so every failure leaves it in
// place.
int Popup_SaveState(MViewerApp* app) {
  IPopup* p = popup_of(app);
  if (!p) return 0;
  // The state is asked for in a block of the length the control reports for it, so that it is
  // never cut (a page's state may be longer than the work buffer).
  const std::int32_t reported = IPopup_SaveState(p, nullptr, 0);
  if (reported < 0) return 0;
  // A reported length of 500 gives a block of 2048 bytes, one of 3000 gives 3001 with the
  // terminator.
  const std::int32_t size = reported + 1 > kStateWork ? reported + 1 : kStateWork;
  auto* work = static_cast<char*>(NAV_ALLOC(static_cast<std::size_t>(size)));
  if (!work) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  const std::int32_t length = IPopup_SaveState(p, work, size);
  if (length < 0) {
    Helper_Free(work);
    return 0;
  }
  // Only the text's real length is kept: a state of 40 characters takes 41 bytes, not the whole
  // work block.
  const std::size_t kept = std::strlen(work);
  auto* copy = static_cast<char*>(NAV_ALLOC(kept + 1));
  if (!copy) {
    Helper_Free(work);
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  std::memcpy(copy, work, kept + 1);
  Helper_Free(work);
  Helper_Free(app->page->popupState);
  app->page->popupState = copy;
  return 1;
}

void Popup_GotoAnchor(MViewerApp* app, const char* text) {
  if (IPopup* p = popup_of(app)) IPopup_RestoreState(p, text);
}

// A margin of 10 pixels is left on each side: a 240 x 320 screen gives a rectangle at 10,10 of 220
// x 300.
void Popup_Layout(MViewerApp* app) {
  IPopup* p = popup_of(app);
  if (!p) return;
  int width = 0, height = 0;
  Applet_GetScreenSize(app, &width, &height);
  app->page->popupRect = NavRect{10, 10, static_cast<std::int16_t>(width - 20), static_cast<std::int16_t>(height - 20)};
  IPopup_SetRect(p, &app->page->popupRect);
}

// Returns 1 for a map base, 2 for a page, 3 for plain background and 0 when nothing applied. The
// screen mode is switched only for the drawing, so every path must reach the line that puts it
// back.
int Popup_DrawBase(MViewerApp* app) {
  if (!app || !app->page) return 0;
  const std::uint8_t saved_mode = app->screenMode;
  const int base = app->page->popupBaseMode;
  int result = 0;
  // When the session's mode flag is set, a map base falls through to the last branch, where the
  // current screen mode decides.
  if ((base == MODE_MAP || base == MODE_MAP_LIST || base == MODE_GUIDE_DOWNLOAD) && MapSession_GetModeFlag(app) == 0) {
    IMViewer* viewer = app->map ? app->map->viewer : nullptr;
    if (!(viewer && IMViewer_IsCachePurged(viewer) == 1)) {
      app->screenMode = MODE_MAP;
      // Without a viewer all flag bits are set, so the map is not drawn, yet positioning is paused
      // and the result is 1.
      const std::uint32_t flags = viewer ? IMViewer_GetDrawFlags(viewer) : 0xFFFFFFFFu;
      if ((flags & 6) == 0) {
        if (viewer) IMViewer_SetDrawFlags(viewer, 0x500);
        MapScreen_ShowCurrent(app->map);
      }
      Pos_Pause(app);
      result = 1;
    }
  } else if (base == MODE_PAGE) {
    app->screenMode = MODE_PAGE;
    if (!Browser_IsHistoryEmpty(app)) {
      Browser_ReshowPage(app);
      if (app->viewer) IHtmlViewer3_Stop(app->viewer);
      result = 2;
    } else {
      fill_background(app);
      result = 3;
    }
  } else if (saved_mode == MODE_START_MESSAGE || saved_mode == MODE_NO_SCREEN_21 || saved_mode == MODE_NO_SCREEN_5) {
    fill_background(app);
    result = 3;
  }
  app->screenMode = saved_mode;
  return result;
}

// While the popup is active the base mode is frozen, so that it keeps naming the screen under it.
// A popup still opening does not block the change.
void Popup_SetBaseMode(MViewerApp* app, int mode) {
  IPopup* p = popup_of(app);
  if (p && IPopup_IsActive(p)) return;
  if (app && app->page) app->page->popupBaseMode = static_cast<std::uint8_t>(mode);
}

int Popup_GetBaseMode(MViewerApp* app) { return app && app->page ? app->page->popupBaseMode : 0; }

void Popup_ClearBaseMode(MViewerApp* app) {
  if (app && app->page) app->page->popupBaseMode = 0;
}

// The result is 1 for every key, so it does not tell whether the key did anything.
int Popup_HandleKey(MViewerApp* app, std::uint16_t, std::uint16_t key) {
  if (key != KEY_CLR) return 1;
  // Clear during a request ends the request and brings the stored popup back; with none stored the
  // applet closes.
  if (app->requestRunning) {
    Browser_EndRequest(app);
    Applet_HideBusyIndicator(app);
    if (!Popup_Reshow(app)) Applet_Close(app);
    return 1;
  }
  // The base mode is read before it is cleared, and put in both mode fields before the return to
  // the previous screen.
  const std::uint8_t base = static_cast<std::uint8_t>(Popup_GetBaseMode(app));
  app->prevScreenMode = base;
  app->screenMode = base;
  Applet_ReturnToPreviousScreen(app);
  Popup_ClearBaseMode(app);
  return 1;
}

void Browser_OnPopupNotify(void* data, HtmlNotify* record) {
  auto* app = static_cast<MViewerApp*>(data);
  if (!app || !record) return;
  if (record->code == HTML_NOTIFY_LINK || record->code == HTML_NOTIFY_SUBMIT) {
    IPopup* p = popup_of(app);
    // An active popup keeps its base mode, which the clear key still needs.
    if (!p || !IPopup_IsActive(p)) Popup_ClearBaseMode(app);
    if (!Browser_StorePendingLink(app, record)) {
      Applet_ShowErrorText(app, APPERR_NO_MEMORY);
      return;
    }
    // The event carries no data, so the link has to be stored before it is posted.
    Applet_PostEvent(app, CLSID_NAVAPPLET, kEventLink, 0, 0);
  } else if (record->code == HTML_NOTIFY_CLOSED) {
    Popup_Layout(app);
    if (IPopup* p = popup_of(app)) IPopup_Redraw(p);
  }
}

void Popup_FreeTexts(MViewerApp* app) {
  if (!app || !app->page) return;
  Helper_Free(app->page->popupPage);
  app->page->popupPage = nullptr;
  Helper_Free(app->page->popupState);
  app->page->popupState = nullptr;
}

// ---- Object rewrite ----

int Page_GetTagAttr(char* tag, const char* name, char* out, int size) {
  if (!tag || !name || !out || size <= 0) return 0;
  // The tag must be writable: its first '>' becomes a terminator during the search, so that no
  // attribute of a later tag is found, and is put back on every path.
  char* end = std::strchr(tag, '>');
  if (!end) return 0;
  *end = '\0';
  const char* at = std::strstr(tag, name);
  if (!at) {
    *end = '>';
    return 0;
  }
  // The name is passed with its '=', so the value starts right behind it.
  const char* p = at + std::strlen(name);
  const bool quoted = *p == '"';
  if (quoted) ++p;
  int k = 0;
  // A quoted value runs to the next quote and may hold blanks; an unquoted one also ends at a
  // blank, so type=brew id=x gives "brew". A value too long for the buffer is cut and still
  // returns 1.
  while (*p && *p != '"' && !(!quoted && *p == ' ')) {
    const auto b = static_cast<unsigned char>(*p);
    if (is_lead_byte(b) && p[1] && p[1] != '"') {
      if (k + 2 > size - 1) break;  // a pair that does not fit whole is left out
      out[k++] = p[0];
      out[k++] = p[1];
      p += 2;
      continue;
    }
    if (k + 1 > size - 1) break;
    out[k++] = *p++;
  }
  out[k] = '\0';
  *end = '>';
  return 1;
}

// Works in place and keeps the page's length: each link is written over its object and padded.
// Only a failed work allocation gives 0, with the page unchanged.
int Page_RewriteObjects(MViewerApp*, char* page) {
  if (!page || !std::strstr(page, "<object")) return 1;
  // Each text has room of its own: the standby text, a param's name and value, and the two
  // values kept.
  constexpr int kText = 1024, kName = 64;
  auto* work = static_cast<char*>(NAV_ALLOC(4 * kText + kName + 2 * kText));
  if (!work) return 0;
  char* standby = work;
  char* value = work + kText;
  char* itemid = work + 2 * kText;
  char* param = work + 3 * kText;
  char* name = work + 4 * kText;
  char* link = name + kName;  // 2 * kText: "<a href=...>" with both texts
  for (char* object = std::strstr(page, "<object"); object; object = std::strstr(object + 1, "<object")) {
    char* close = std::strstr(object, "</object>");
    if (!close) break;  // an object without a closing tag is left as it is
    char* last = close + 8;  // its '>'
    // The byte behind the object is zeroed so that the search for params cannot run into the next
    // object. It is put back before any decision to skip.
    const char saved = last[1];
    last[1] = '\0';
    // Page_GetTagAttr leaves its buffer alone when an attribute is missing, so without this the
    // previous object's texts would show up here.
    standby[0] = itemid[0] = param[0] = '\0';
    const bool has_standby = Page_GetTagAttr(object, "standby=", standby, kText) == 1;
    bool qualifies = Page_GetTagAttr(object, "data=", value, kText) && std::strcmp(value, "mshop1") == 0;
    qualifies = qualifies && Page_GetTagAttr(object, "type=", value, kText) && std::strcmp(value, "brew") == 0;
    bool has_itemid = false, has_param = false;
    if (qualifies) {
      for (char* p = std::strstr(object, "<param"); p; p = std::strstr(p + 1, "<param")) {
        // A param lacking either attribute is skipped; of two with the same name the later one
        // counts.
        if (!Page_GetTagAttr(p, "name=", name, kName) || !Page_GetTagAttr(p, "value=", value, kText)) continue;
        Util_StripBlanks(value);
        if (std::strcmp(name, "itemid") == 0) {
          Helper_strlcpy(itemid, value, kText);
          has_itemid = true;
        } else if (std::strcmp(name, "param") == 0) {
          Helper_strlcpy(param, value, kText);
          has_param = true;
        }
      }
    }
    last[1] = saved;
    if (!qualifies || !has_itemid) continue;
    const int n = Helper_snprintf(link, 2 * kText, "<a href=\"device:mapone?%s\">%s</a><br>", has_param ? param : "",
                                  has_standby ? standby : "");
    // The span includes the final '>'. An object of 90 bytes with a link of 70 gets 20 blanks
    // behind it.
    const std::ptrdiff_t span = last - object + 1;
    if (n < 0 || n >= 2 * kText || n > span) continue;  // a link longer than its object is not written
    std::memcpy(object, link, static_cast<std::size_t>(n));
    std::memset(object + n, ' ', static_cast<std::size_t>(span - n));
  }
  Helper_Free(work);
  return 1;
}
