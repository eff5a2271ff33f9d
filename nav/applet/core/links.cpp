// The start argument, the link dispatchers and the services behind the "device:" commands.
#include "nav/applet/core/links.h"

#include <cstring>

#include "nav/applet/res.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/host/host.h"
#include "nav/services/device.h"
#include "nav/services/media.h"

namespace {

// Routes the text of a start argument or an activated link to the browser, the map, positioning, a
// settings page or the shell. Links enter at Applet_DispatchLink, which hands modes from
// MODE_START_MESSAGE up to Applet_DispatchModalLink; both compare the text after "device:" with
// known commands in a fixed order. Positioning takes two steps joined by shared state: the link is
// stored in `pendingLink`, a question page opens, and the later "gps_ok" command picks the link up
// again. `screenMode` and `prevScreenMode` decide where an answer leads, and `startKind` remembers
// how the applet was started. Several services build their text in `pageBuffer`, so a text passed
// to them must not lie there itself.
constexpr std::uint16_t kEventBrowser = 0x7007;
constexpr std::size_t kTelMax = 100;        // digits of a "tel:" number
constexpr std::size_t kMailMax = 1023;      // characters of a "mailto:" text
constexpr std::size_t kBrowserMax = 1024;   // characters of a system-browser address
constexpr std::size_t kScratch = 1024;      // a scratch text of the page buffer
constexpr std::uint32_t kResMsgExit = 373;  // the question whether to close the program

// `prefix` compared over its own length (case-sensitive).
bool starts(const char* text, const char* prefix) { return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
// The first `n` bytes of `prefix` compared.
bool starts_n(const char* text, const char* prefix, std::size_t n) { return text && std::strncmp(text, prefix, n) == 0; }

// Copies `text` into `out` of `size` bytes when it fits whole. -> false (out untouched) when not.
bool copy_whole(char* out, std::size_t size, const char* text) {
  // strnlen stops at `size`, so an over-long text is never scanned to its end. The terminator
  // needs a byte too: a buffer of 101 bytes takes 100 characters and refuses 101.
  const std::size_t length = strnlen(text, size);
  if (length >= size) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// The text from character `position` (counted from 1) of `url`; empty when the URL is shorter.
const char* from_char(const char* url, std::size_t position) {
  // Positions count the "device:" part too. In "device:native_fnc?name=satinfo" the first 17
  // characters are the command, so position 18 gives "?name=satinfo". A URL that ends earlier
  // gives its own terminator, so callers get an empty text and no pointer past the end.
  const std::size_t length = std::strlen(url);
  return length >= position ? url + position - 1 : url + length;
}

IApplet* applet_of(MViewerApp* app) { return static_cast<IApplet*>(static_cast<AppletHeader*>(app)); }

// A link of the page shown to an anchor on it: the text before the first "#" equals the
// beginning of `pageUrl`. The jump goes to the popup when one is shown, else to the viewer.
bool jump_to_anchor(MViewerApp* app, const char* url) {
  const char* hash = std::strchr(url, '#');
  if (!hash) return false;
  // A bare "#part" has nothing before the hash, so zero characters are compared and it counts as a
  // link within the page shown.
  const std::size_t before = static_cast<std::size_t>(hash - url);
  if (before > strnlen(app->pageUrl, sizeof app->pageUrl) || std::strncmp(url, app->pageUrl, before) != 0) return false;
  if (Popup_IsShown(app))
    Popup_GotoAnchor(app, hash);
  else if (app->viewer)
    IHtmlViewer3_RestoreState(app->viewer, hash);
  // The link counts as handled even when neither a popup nor a viewer was there to jump, so the
  // caller does not load it as a page.
  return true;
}

void navigate(MViewerApp* app, const HtmlNotify* record) {
  Browser_NavigateTo(app, record->code, record->element, record->address, record->data);
}

// The position links "device:gpsone" and "device:gpsmap". Without "restrict=0" the positioning
// question comes first; with it the position is taken at once, but only for the service's own
// pages and the built-in ones (`own_page`): any other page could so learn the position
// without the user's consent.
void position_link(MViewerApp* app, const char* url, int prev_mode, bool own_page) {
  // The link is stored before the question page opens because position_answer later reads it from
  // `pendingLink`. Its "url=" parameter is made absolute now, while the page it came from is still
  // the base.
  if (!copy_whole(app->pendingLink, sizeof app->pendingLink, url)) return;  // does not fit: not acted on
  if (!Applet_MakeUrlParamAbsolute(app, app->pendingLink)) {
    app->pendingLink[0] = '\0';
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return;
  }
  // The test reads the link as it arrived, and "restrict=0" may stand anywhere in it. Both
  // conditions must hold to skip the question.
  if (!std::strstr(url, "restrict=0") || !own_page) {
    Applet_ShowBuiltinPage(app, BUILTIN_POS_QUESTION, prev_mode, 0, nullptr);
    return;
  }
  Applet_DrawSplashScreenPlain(app);
  const int result = Pos_HandleGpsLink(app, app->pendingLink);
  if (result != 0) Applet_ShowRequestError(app, result, prev_mode);
}

void close_with_splash(MViewerApp* app) {
  Applet_DrawSplashScreenPlain(app);
  Applet_Close(app);
}

void open_browser_command(MViewerApp* app, const char* url) {
  // "device:browser" has 14 characters and a separator follows, so the address starts at character
  // 16. A total length of 20 therefore means an address of at least five characters; anything
  // shorter is ignored.
  if (std::strlen(url) >= 20) Applet_OpenSystemBrowser(app, from_char(url, 16));
}

void load_top(MViewerApp* app) {
  app->screenMode = MODE_PAGE;
  Browser_LoadTopPage(app, MODE_PAGE, 1);
}

// The position answer of the question page ("gps_ok").
void position_answer(MViewerApp* app) {
  const int prev = app->prevScreenMode;
  // The question was asked over the map, so the map comes back first and the position request
  // follows on it. The previous mode itself is passed on as the kind of the request.
  if (prev == MODE_MAP || prev == MODE_GUIDE_DOWNLOAD) {
    app->screenMode = MODE_MAP;
    if (app->map && app->map->viewer) IMViewer_SetDrawFlags(app->map->viewer, 0x500);
    MapScreen_ShowCurrent(app->map);
    // Showing the map can change the mode. The request starts only if the map is still the current
    // screen.
    if (app->screenMode == MODE_MAP) {
      const int result = Pos_Request(app, prev, app->settings[2] ? 2 : 0, 0, 0);
      if (result != 0) Applet_ShowRequestError(app, result, MODE_MAP);
    }
    return;
  }
  if (prev == MODE_POS_ACTIVEMAP) {
    Applet_DrawSplashScreenPlain(app);
    return;
  }
  // The other previous modes, MODE_POS_ROUTE among them, end here. Running navigation is stopped
  // before the link stored with the question starts a new position request.
  NaviMode_StopAll(app);
  Applet_DrawSplashScreenPlain(app);
  const int result = Pos_HandleGpsLink(app, app->pendingLink);
  if (result != 0) Applet_ShowRequestError(app, result, MODE_PAGE);
}

}  // namespace

int Applet_IsServicePage(const char* url) {
  return url && (starts(url, "file://") || Device_IsServiceUrl(url)) ? 1 : 0;
}

// ---- Start argument ----

int Applet_HandleStartArgument(MViewerApp* app, const char* argument) {
  app->stockPageValid = 1;
  if (!argument || !argument[0]) return Browser_LoadTopPage(app, MODE_PAGE, 1);
  // This test comes before the prefix tests, so an argument with both names opens the map whatever
  // it begins with.
  if (std::strstr(argument, "MapCenterX") && std::strstr(argument, "MapCenterY")) {
    char link[sizeof app->url];
    // The link is built apart, so `url` and the modes stay unchanged when it does not fit.
    // "device:mapone?" takes 14 characters and the terminator one, which leaves 2,033 of the 2,048
    // bytes for the argument.
    if (Helper_snprintf(link, sizeof link, "device:mapone?%s", argument) >= static_cast<int>(sizeof link)) return 0;
    app->startKind = 1;
    app->screenMode = app->prevScreenMode = MODE_MAP;
    std::memcpy(app->url, link, sizeof link);
    return Browser_LoadTopPage(app, MODE_MAP, 1);
  }
  // The lengths given here and for "activemap:" and "mapview:" leave out the colon, so the bare
  // word matches as well.
  if (starts_n(argument, "top:", 3) || starts_n(argument, "navimenu:", 8)) {
    StockPage_Open(app);
    if (!Browser_GetResourceUrl(app, RES_STR_TOP_URL, app->url, sizeof app->url - 1)) return 0;
    return Browser_OpenUrlInMode(app, app->url, MODE_PAGE);
  }
  if (starts_n(argument, "activemap:", 9)) {
    // The "backward" command of Applet_DispatchLink reads this value later: after such a start it
    // can close the applet where it would otherwise go back a page.
    app->startKind = 2;
    return Applet_HandleRouteSearchLink(app, argument);
  }
  if (starts_n(argument, "mapview:", 7)) {
    app->screenMode = app->prevScreenMode = MODE_MAP;
    return Browser_LoadTopPage(app, MODE_MAP, 1);
  }
  if (starts(argument, "routesearch:") || starts(argument, "rootsearch:")) return Applet_HandleRouteSearchLink(app, argument);
  if (starts(argument, "htmlview:url=")) {
    Browser_OpenUrlInMode(app, argument + 13, MODE_PAGE);
    return 1;
  }
  if (starts(argument, "appinfo:url=")) {
    char text[sizeof app->url];
    if (Helper_snprintf(text, sizeof text, "%s&x-up-devcap-appinfo=%s", argument + 8, APP_APPINFO) >=
        static_cast<int>(sizeof text))
      return 0;
    std::memcpy(app->url, text, sizeof text);
    Applet_PostEvent(app, APPLET_CLSID, kEventBrowser, 0, 0);
    return 1;
  }
  // An argument that matches no form opens the top page, just as an empty one does.
  return Browser_LoadTopPage(app, MODE_PAGE, 1);
}

int Applet_HandleRouteSearchLink(MViewerApp* app, const char* text) {
  int kind = 0;
  if (starts(text, "routesearch:") || starts(text, "rootsearch:"))
    kind = MODE_POS_ROUTE;
  else if (starts(text, "activemap"))
    kind = MODE_POS_ACTIVEMAP;
  else
    return 0;
  if (!copy_whole(app->pendingLink, sizeof app->pendingLink, text)) return 0;
  Applet_ShowBuiltinPage(app, BUILTIN_POS_QUESTION, kind, 0, nullptr);
  return 1;
}

// ---- Dispatchers ----

void Applet_DispatchLink(MViewerApp* app, const HtmlNotify* record) {
  // This test precedes the check of the record, so the modal dispatcher has to check the record
  // itself.
  if (app->screenMode >= MODE_START_MESSAGE) {
    Applet_DispatchModalLink(app, record);
    return;
  }
  if (!Browser_SaveViewerState(app) || !record || !record->address) return;
  const char* url = record->address;
  if (!starts(url, "device:")) {
    if (starts(url, "tel:"))
      Applet_PlaceCall(app, url + 4);
    else if (starts(url, "mailto:"))
      Applet_ComposeMail(app, url + 7);
    else if (!jump_to_anchor(app, url)) {
      Applet_LeaveMapForLink(app);
      navigate(app, record);
    }
    return;
  }
  // Runs before the command is examined, so the branches below work with the screen state it
  // leaves, for example the `screenMode` handed to position_link.
  Applet_LeaveMapForCommand(app, record);
  const char* command = url + 7;
  if (starts(command, "mapone")) {
    MapOneParams params{};
    // The parameters are read out before the web chain is released and rebuilt; MapOne_Open then
    // needs only `params` and not the URL.
    MapOne_ParseParams(app, url, &params);
    Applet_ReleaseWebChain(app, 1);
    if (Applet_CreateWebChain(app))
      MapOne_Open(app, &params);
    else
      Applet_ShowErrorText(app, APPERR_NO_MEMORY);
  } else if (starts(command, "activemap")) {
    Applet_HandleRouteSearchLink(app, command);
  } else if (starts(command, "native_fnc")) {
    Applet_CallNativeFunction(app, from_char(url, 18));
  } else if (starts(command, "gpsone") || starts(command, "gpsmap")) {
    position_link(app, url, app->screenMode, Applet_IsServicePage(app->pageUrl) != 0);
  } else if (starts(command, "locaddr")) {
    // Decoded whole (a decoded text is never longer than its source), then acted on only when
    // it fits the scratch text.
    char* scratch = app->pageBuffer;
    const char* source = from_char(url, 16);
    // The output size given to the decoder is the source length plus its terminator, which is
    // enough because decoding does not lengthen a text. A source larger than the page buffer is
    // dropped before anything is written.
    const std::size_t room = std::strlen(source) + 1;
    if (room > APP_PAGE_BUFFER_SIZE) return;
    Util_UrlDecode(app->shell, source, scratch, static_cast<std::int32_t>(room));
    // Applet_MakeUrlParamAbsolute expects a text that fits APP_PENDING_LINK_SIZE bytes, so a
    // longer decoded text must stop here although the page buffer could hold it.
    if (std::strlen(scratch) >= kScratch) return;
    if (!Applet_MakeUrlParamAbsolute(app, scratch)) {
      Applet_ShowErrorText(app, APPERR_NO_MEMORY);
      return;
    }
    const std::size_t length = std::strlen(scratch);
    copy_whole(app->pendingLink, sizeof app->pendingLink, scratch + (length < 4 ? length : 4));
  } else if (starts(command, "myspot")) {
  } else if (starts(command, "backward")) {
    if (app->startKind == 2 && app->mapOptionFlags[1] != '1')
      Applet_Close(app);
    else if (app->screenMode == MODE_POPUP)
      Applet_ReturnToPreviousScreen(app);
    else
      Browser_GoBack(app);
  } else if (starts(command, "browser")) {
    open_browser_command(app, url);
  } else if (starts(command, "config")) {
    // Thirteen characters are exactly "device:config" with nothing after it, which opens the
    // settings page. Of the longer forms only the two suffixes below do anything.
    if (std::strlen(url) == 13)
      Settings_BuildPage(app, MODE_PAGE);
    else if (starts(command + 6, "_fontsize"))
      Settings_BuildChoicePage(app, MODE_FONT_CHOICE, app->prevScreenMode);
    else if (starts(command + 6, "_startmsg"))
      Settings_BuildChoicePage(app, MODE_STARTMSG_CHOICE, app->prevScreenMode);
  } else if (starts(command, "exit")) {
    close_with_splash(app);
  } else if (starts(command, "toppage") || starts(command, "launcher")) {
    load_top(app);
  } else if (starts(command, "brewcommand=")) {
    IShell_BrowseURL(app->shell, from_char(url, 20));
  } else if (starts(command, "appconfig")) {
    if (std::strlen(url) > 16) Applet_HandleConfigCommand(app, from_char(url, 18));
  } else if (starts(command, "msg_exit")) {
    Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, app->prevScreenMode, kResMsgExit, nullptr);
  } else if (starts(command, "no_closemsg&url=")) {
    // Has to stand before the "no" test, which is a prefix of this command and would otherwise
    // catch it. Without a popup the command does nothing.
    if (Popup_IsShown(app)) Browser_NavigateTo(app, record->code, record->element, from_char(url, 24), record->data);
  } else if (starts(command, "no")) {
    Applet_ReturnToPreviousScreen(app);
  }
}

void Applet_DispatchModalLink(MViewerApp* app, const HtmlNotify* record) {
  if (!record || !record->address) return;
  const char* url = record->address;
  if (!starts(url, "device:")) {
    // An anchor jump leaves the modal page and its mode as they are; only a link to another page
    // goes on to the steps below.
    if (jump_to_anchor(app, url)) return;
    // The modal page may lie over a map. The map is closed before the new page loads, and
    // `startKind` is cleared so that a later "backward" no longer treats the applet as started for
    // a map.
    if (app->prevScreenMode == MODE_MAP || app->prevScreenMode == MODE_GUIDE_DOWNLOAD) {
      MapScreen_Close(app);
      app->startKind = 0;
    }
    app->screenMode = MODE_PAGE;
    navigate(app, record);
    return;
  }
  const char* command = url + 7;
  if (starts(command, "gps_ok")) {
    position_answer(app);
  } else if (starts(command, "gps_retry")) {
    const int result = Pos_Request(app, 1, 2, 0, 0);
    if (result != 0) Applet_ShowRequestError(app, result, MODE_MAP);
  } else if (starts(command, "gps_retno")) {
    Guide_Stop(app);
    Applet_ReturnToPreviousScreen(app);
  } else if (starts(command, "gps_warn")) {
    NaviMode_RequestFix(app, 1, 1);
  } else if (starts(command, "toppage") || starts(command, "launcher")) {
    load_top(app);
  } else if (starts(command, "native_fnc")) {
    Applet_CallNativeFunction(app, from_char(url, 18));
  } else if (starts(command, "no")) {
    Applet_ReturnToPreviousScreen(app);
  } else if (starts(command, "init_ok")) {
    if (starts(command + 7, "_always")) {
      // The cleared setting must reach the file before the start goes on. If saving fails, the
      // error text is shown and nothing is started, though the value in memory is already 0.
      app->settings[0] = 0;
      if (Settings_SaveFile(app, APP_SETTINGS_FILE) != 0) {
        Applet_ShowErrorText(app, APPERR_FILE_ACCESS);
        return;
      }
    }
    // The mode from before the modal page is restored first, because the top page below is loaded
    // in that mode and the start argument may set its own.
    app->screenMode = app->prevScreenMode;
    if (app->startArgument[0]) {
      // The handler gets a local copy, so the text it reads does not depend on the applet's own
      // field while it changes the applet's state.
      char argument[APP_START_ARGUMENT_SIZE];
      Helper_strlcpy(argument, app->startArgument, sizeof argument);
      Applet_HandleStartArgument(app, argument);
    } else {
      Browser_LoadTopPage(app, app->screenMode, 1);
    }
  } else if (starts(command, "init_no")) {
    close_with_splash(app);
  } else if (starts(command, "config?")) {
    Settings_ApplyQuery(app, from_char(url, 15));
  } else if (starts(command, "mapclose")) {
    MapScreen_Close(app);
  } else if (starts(command, "modify")) {
    MapScreen_ForwardPosition(app);
  } else if (starts(command, "reroute")) {
    // "device:reroute" has 14 characters and a separator follows, so the command text starts at
    // offset 15. A shorter URL passes an empty text.
    Guide_Start(app, std::strlen(url) < 15 ? "" : url + 15);
  } else if (starts(command, "exit")) {
    Applet_Close(app);
  } else if (starts(command, "backward")) {
    if (app->prevScreenMode == MODE_POPUP) {
      Applet_ReturnToPreviousScreen(app);
    } else {
      app->screenMode = MODE_PAGE;
      Browser_GoBack(app);
    }
  } else if (starts(command, "browser")) {
    open_browser_command(app, url);
  } else if (starts(command, "gpsone") || starts(command, "gpsmap")) {
    // The built-in pages are the applet's own; a text page shows a text a page sent.
    position_link(app, url, app->prevScreenMode,
                  app->screenMode != MODE_TEXT_PAGE || Applet_IsServicePage(app->pageUrl) != 0);
  }
}

// ---- Services ----

int Applet_MakeUrlParamAbsolute(MViewerApp* app, char* buffer) {
  char* param = std::strstr(buffer, "url=");
  // A text without "url=" has nothing to convert and counts as success.
  if (!param) return 1;
  const char* rest = param + 4;
  static const char* const kAbsolute[] = {"http://", "http%3a%2f%2f", "http%3A%2F%2F",
                                          "https://", "https%3a%2f%2f", "https%3A%2F%2F"};
  for (const char* prefix : kAbsolute)
    if (starts(rest, prefix)) return 1;
  // The absolute form is built apart and replaces the buffer only when it fits it whole.
  char joined[APP_PENDING_LINK_SIZE];
  const std::size_t head = static_cast<std::size_t>(rest - buffer);
  if (head >= sizeof joined) return 0;
  std::memcpy(joined, buffer, head);
  char base[sizeof joined];
  if (!Browser_GetBaseUrl(app, base, static_cast<int>(sizeof base - 1))) return 0;
  const std::size_t base_length = std::strlen(base);
  const std::size_t rest_length = std::strlen(rest);
  // At most 1,023 characters pass, so the terminator still fits. The check precedes the copies
  // into `joined`, and `buffer` is written only at the very end.
  if (head + base_length + rest_length >= sizeof joined) return 0;
  std::memcpy(joined + head, base, base_length);
  std::memcpy(joined + head + base_length, rest, rest_length + 1);
  std::memcpy(buffer, joined, head + base_length + rest_length + 1);
  return 1;
}

void Applet_HandleConfigCommand(MViewerApp* app, const char* text) {
  char field[APP_START_ARGUMENT_SIZE];
  char target[sizeof field];  // a decoded value is never longer than its field
  target[0] = '\0';
  bool url_given = false;
  // Fields take effect from left to right, and Util_GetField counts them from 1 until there is
  // none left. An "init" field therefore acts on whatever earlier "para" fields have already set.
  for (int n = 1; Util_GetField(text, n, '&', field, sizeof field, 0); ++n) {
    char* equals = std::strchr(field, '=');
    const char* value = equals ? equals + 1 : "";
    // Cutting the field at "=" leaves the bare name, which "url" must match exactly, while "init"
    // and "para" may carry a number. "para3=2" writes 2 into settings[3]; the number after "init"
    // is not read.
    if (equals) *equals = '\0';
    if (starts(field, "init")) {
      if (Helper_atoi(value) == 1) Settings_SetDefaults(app);
    } else if (starts(field, "para")) {
      const int index = Helper_atoi(field + 4);
      const int number = Helper_atoi(value);
      if (index < 0 || index >= APP_SETTINGS_SIZE || number < 0) return;  // nothing more applied or saved
      app->settings[index] = static_cast<std::uint8_t>(number);
    } else if (std::strcmp(field, "url") == 0) {
      Util_UrlDecode(app->shell, value, target, sizeof target);
      url_given = true;
    }
  }
  // The settings are saved before the target opens, and a failed save keeps the target from
  // opening. Saving also happens when the text held no setting at all.
  if (Settings_SaveFile(app, APP_SETTINGS_FILE) != 0) {
    Applet_ShowErrorText(app, APPERR_FILE_ACCESS);
    return;
  }
  // Without a "url" field the command ends here and the current page stays.
  if (!url_given) return;
  app->screenMode = MODE_PAGE;
  if (starts(target, "file://")) {
    Browser_ShowStockPage(app, target + 7, 1, 1);
  } else {
    Helper_strlcpy(app->url, target, sizeof app->url);
    Browser_SendRequest(app, app->url, 1);
  }
}

int Applet_PlaceCall(MViewerApp* app, const char* number) {
  char copy[kTelMax + 1];
  // The call is made from this copy, so `number` is not read again after the web chain is released
  // and the page is shown anew.
  if (!copy_whole(copy, sizeof copy, number)) return 0;  // more than 100 characters
  Applet_ReleaseWebChain(app, 1);
  if (!Applet_CreateWebChain(app)) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  if (app->screenMode == MODE_PAGE) Browser_ReshowPage(app);
  void* object = nullptr;
  if (IShell_CreateInstance(app->shell, CLSID_TAPI, &object) != NAV_SUCCESS || !object) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  auto* tapi = static_cast<ITAPI*>(object);
  const int result = ITAPI_MakeVoiceCall(tapi, copy);
  // The telephony object is needed only to start the call. It is released once on this path
  // whatever the result; the earlier returns never obtained one.
  tapi->ops->Release(tapi);
  return result == NAV_SUCCESS ? 1 : 0;
}

int Applet_ComposeMail(MViewerApp* app, const char* text) {
  if (!text || std::strlen(text) > kMailMax) return 0;
  // Each field is at most the text, a decoded value never longer than its source: the request
  // fits a few kilobytes of the page buffer.
  char* out = app->pageBuffer;
  // The limit for the request text in the page buffer. For "x?subject=Hi%20y&cc=z" the result is
  // "at2mailto:to=x", a form feed, "subject=Hi y", a form feed and "cc=z".
  const std::size_t room = 4 * kScratch;
  std::size_t used = static_cast<std::size_t>(Helper_snprintf(out, room, "at2mailto:"));
  bool first = true;
  auto add = [&](const char* name, const char* value, std::size_t length) {
    // Counts the form feed that separates fields, which the first field does not have. A field
    // that would not leave room for the terminator is left out whole, never cut, and later shorter
    // ones may still be added.
    const std::size_t need = (first ? 0 : 1) + std::strlen(name) + length;
    if (used + need >= room) return;
    if (!first) out[used++] = '\f';
    first = false;
    std::memcpy(out + used, name, std::strlen(name));
    used += std::strlen(name);
    std::memcpy(out + used, value, length);
    used += length;
    out[used] = '\0';
  };
  const char* query = std::strchr(text, '?');
  if (!query) {
    add("to=", text, std::strlen(text));
  } else {
    // A text that begins with "?" has no recipient before the query, so no "to=" field is written.
    if (query > text) add("to=", text, static_cast<std::size_t>(query - text));
    char pair[kScratch + 1];
    char decoded[kScratch + 1];
    for (int n = 1; Util_GetField(query + 1, n, '&', pair, sizeof pair, 0); ++n) {
      char* equals = std::strchr(pair, '=');
      // A pair without "=" is skipped, and the loop goes on with the next one.
      if (!equals) continue;
      *equals = '\0';
      const char* value = equals + 1;
      if (std::strcmp(pair, "cc") == 0) {
        // Copy recipients go out as they were written, still encoded; only the subject and the
        // body are decoded.
        add("cc=", value, std::strlen(value));
      } else if (std::strcmp(pair, "bcc") == 0) {
        add("bcc=", value, std::strlen(value));
      } else if (std::strcmp(pair, "subject") == 0 || std::strcmp(pair, "body") == 0) {
        Util_UrlDecode(app->shell, value, decoded, sizeof decoded);
        // Only "subject" and "body" reach this line, so the first letter is enough to tell them
        // apart.
        add(pair[0] == 's' ? "subject=" : "body=", decoded, std::strlen(decoded));
      }
    }
  }
  // The shell answers 1 when it took the request.
  return IShell_BrowseURL(app->shell, out) != 0 ? 1 : 0;
}

int Applet_OpenSystemBrowser(MViewerApp* app, const char* url) {
  // Clears the start of the page buffer before `url` is checked, so a refused address leaves it
  // empty too. `url` must not point into the page buffer, or it would be erased before it is read.
  std::memset(app->pageBuffer, 0, kScratch);
  if (!url || std::strlen(url) > kBrowserMax) return 0;
  // The longest accepted address needs 8 characters for "browser:", 1,024 for itself and one for
  // the terminator, 1,033 in all, within the 1,040 bytes allowed here.
  Helper_snprintf(app->pageBuffer, kScratch + 16, "browser:%s", url);
  IShell_BrowseURL(app->shell, app->pageBuffer);
  return 1;
}

int Applet_CallNativeFunction(MViewerApp* app, const char* query) {
  Host_CallNativeFunction(applet_of(app), query);
  return 1;
}
