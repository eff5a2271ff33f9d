// The page browser: one page request at a time on the request chain, with its time-out,
// redirects, fixed error pages and "device:" bodies; the history ring with the viewer state of
// each page; the display of pages in the markup viewer or the popup control; link resolution,
// page keys and the viewer's notifications; and the top page and stock pages.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/external.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/res.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"
#include "nav/services/device.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"

namespace {

constexpr int kUrlRoom = 1024;  // url and pageUrl hold at most 1023 characters
constexpr int kResPage = 1024;
// The smallest block used to collect the viewer's state; Browser_SaveViewerState takes a larger
// one when the viewer reports more.
constexpr std::int32_t kStateWork = 2048;
constexpr std::uint32_t kViewerProperties = 0x0B;
constexpr std::uint16_t kEventLink = 0x701D;
// Stands between the URL and the markup in a history entry, so the markup begins four characters
// after the place where this is found.
constexpr char kSeparator[] = "\r\n\r\n";
// A page whose markup contains this tag becomes the only page left in the history ring.
constexpr char kLauncherTag[] = "<zv_launcher";
constexpr char kLocationHeader[] = "Location";
constexpr char kSerialHeader[] = "x-roventa-storage-sno";

MViewerApp* app_of(void* data) { return static_cast<MViewerApp*>(data); }
// Twice the ring size is added before the subtraction so that the left side of % stays positive;
// slot 0 with n = 2 gives APP_HISTORY_SIZE - 2.
int slot_before(int slot, int n = 1) { return (slot + APP_HISTORY_SIZE * 2 - n) % APP_HISTORY_SIZE; }
int slot_after(int slot) { return (slot + 1) % APP_HISTORY_SIZE; }
// historyCursor names the slot the next page will be written to, so the page on display is one
// slot before it.
int current_slot(MViewerApp* app) { return slot_before(app->historyCursor); }
bool starts(const char* text, const char* prefix) { return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0; }
// Only the scheme and colon are tested, so "http:x" passes too; a caller that needs the two
// slashes has to check for them itself.
bool is_web_url(const char* text) { return starts(text, "http:") || starts(text, "https:"); }
IPopup* popup_of(MViewerApp* app) { return app->page ? app->page->popup : nullptr; }

// An entry and its viewer state are released together, because a state belongs to exactly the page
// in its slot. The null entry is what marks the slot as empty for the other history functions.
void free_slot(MViewerApp* app, int slot) {
  Helper_Free(app->history[slot]);
  app->history[slot] = nullptr;
  Helper_Free(app->historyState[slot]);
  app->historyState[slot] = nullptr;
}

// Null comes back both for a null text and for a failed allocation, so a caller that must tell
// them apart has to look at its source pointer as well. The caller owns the copy.
char* copy_text(const char* text) {
  if (!text) return nullptr;
  const std::size_t n = std::strlen(text);
  auto* out = static_cast<char*>(NAV_ALLOC(n + 1));
  if (out) std::memcpy(out, text, n + 1);
  return out;
}

// Copies at most 1023 characters of `text` into `out` (1024 bytes); `text` may overlap it.
void copy_url(char* out, const char* text) {
  if (out == text) {
    out[kUrlRoom - 1] = '\0';
    return;
  }
  // The length is taken before the move, since an overlapping move may overwrite the source's
  // terminator.
  std::size_t n = strnlen(text, kUrlRoom - 1);
  std::memmove(out, text, n);
  out[n] = '\0';
}

// A scheme ("name:" of letters, digits, "+", "-" and "." beginning with a letter) at the start.
bool has_scheme(const char* text) {
  if (!text || !((*text >= 'a' && *text <= 'z') || (*text >= 'A' && *text <= 'Z'))) return false;
  for (const char* p = text + 1; *p; ++p) {
    const char c = *p;
    if (c == ':') return true;
    // A character such as "/" before the first colon rules a scheme out: "tel:1" has one, while
    // "a/b:c" is a relative link.
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return false;
  }
  return false;
}

// `link` on `base` into `out` (1024 bytes) by the rules of relative links. -> false when the
// base gives no host.
bool resolve_on(const char* base, const char* link, char* out) {
  out[0] = '\0';
  if (is_web_url(link)) {
    copy_url(out, link);
    return true;
  }
  char host[kUrlRoom], path[kUrlRoom];
  long port = 0;
  const int scheme = Url_Split(base, host, path, &port);
  if (!host[0]) return false;
  int n = Helper_snprintf(out, kUrlRoom, scheme == 2 ? "https://%s:%ld" : "http://%s:%ld", host, port);
  if (n < 0 || n >= kUrlRoom) {
    out[0] = '\0';
    return false;
  }
  // A link that begins with a slash replaces the whole path of the base.
  if (link[0] == '/') {
    Helper_strlcat(out, link, kUrlRoom);
  } else {
    // The last part of the base path is dropped and the slash is put back below: "/a/b.html" is
    // cut to "/a", and "/b.html" or an absent path to an empty text, which still gives "/c.html"
    // for the link "c.html".
    char* last = std::strrchr(path, '/');
    if (last)
      *last = '\0';
    else
      path[0] = '\0';
    Helper_strlcat(out, path, kUrlRoom);
    Helper_strlcat(out, "/", kUrlRoom);
    Helper_strlcat(out, link, kUrlRoom);
  }
  out[kUrlRoom - 1] = '\0';
  return true;
}

// The page text comes from the resources when the string can be loaded; otherwise the given writer
// fills the same buffer with its fixed page.
void load_or_fixed(MViewerApp* app, std::uint32_t id, void (*fixed)(char*, int)) {
  if (!Res_LoadString(app->shell, id, app->pageBuffer, kResPage)) fixed(app->pageBuffer, kResPage);
}
void network_error_page(MViewerApp* app) { load_or_fixed(app, 338, Browser_WriteNetworkErrorPage); }
// This does not go through load_or_fixed because its fallback writer also needs the status to
// print.
void http_error_page(MViewerApp* app, long status) {
  if (!Res_LoadString(app->shell, 362, app->pageBuffer, kResPage)) Browser_WriteHttpErrorPage(app->pageBuffer, kResPage, status);
}

void get_response(MViewerApp* app, const char* url, const WebOpt* options) {
  if (!app->web) return;  // the time-out shows the network-error page
  NavOps<IWebOpsTable>(app->web)->GetResponseV(app->web, &app->webResponse, &app->webCallback, url, options);
}

// Where a redirect goes: the "Location" value, a relative one resolved on the requested URL.
// -> false when there is none or it is not an http or https address.
bool redirect_target(MViewerApp* app, char* out) {
  // Browser_StartRequest empties this field and Browser_OnHeader fills it, so an empty text means
  // that the present answer named no usable address.
  const char* location = app->locationUrl;
  if (!location[0]) return false;
  if (is_web_url(location)) {
    // is_web_url is satisfied by "http:" alone, so the two slashes are required here before the
    // address is accepted.
    copy_url(out, location);
    return starts(out, "http://") || starts(out, "https://");
  }
  // An address with another scheme, such as "ftp:", is refused; without this test it would be
  // joined to the base as if it were a relative path.
  if (has_scheme(location)) return false;
  return resolve_on(app->url, location, out);
}

// Carries out the command in a "device:" body instead of displaying it. The seven characters
// skipped for `command` are the prefix "device:".
void device_body(MViewerApp* app) {
  char* body = app->pageBuffer;
  const char* command = body + 7;
  if (starts(command, "mapone")) {
    // The whole body, prefix included, becomes the current URL, since MapOne_OpenUrl is given
    // app->url.
    Helper_strlcpy(app->url, body, sizeof app->url);
    MapOne_OpenUrl(app, app->url);
    return;
  }
  // A body may start a position request (which sends the position on) only when the navigation
  // service sent it.
  if (!Device_IsServiceUrl(app->url)) return;
  int result = 0;
  if (starts(command, "route")) {
    // The parameters begin at offset 17, five characters after the end of "device:route"; a body
    // of 17 characters or fewer has none and gives an empty text.
    const char* parameters = std::strlen(body) > 17 ? body + 17 : "";
    if (std::strlen(parameters) >= sizeof app->pendingLink) return;  // a text that does not fit starts nothing
    // Copied before the position request is made, because the body lives in pageBuffer, which the
    // next page request overwrites.
    Helper_strlcpy(app->pendingLink, parameters, sizeof app->pendingLink);
    result = Pos_Request(app, MODE_POS_ROUTE, 0, 0, 0);
  } else if (starts(command, "activemap")) {
    result = Pos_Request(app, MODE_POS_ACTIVEMAP, 0, 0, 0);
  } else {
    return;
  }
  // A request that could not be started is reported over the page if there is one in the history,
  // and otherwise over the state without a screen.
  if (result != 0) Applet_ShowRequestError(app, result, Browser_IsHistoryEmpty(app) ? MODE_NO_SCREEN_5 : MODE_PAGE);
}

// The completion's last step for every outcome.
void finish_response(MViewerApp* app, bool show, bool error, bool device) {
  // The request is closed before its result is used. This works because pageBuffer and url are not
  // among the things Browser_EndRequest releases, and it leaves the chain free for whatever the
  // result starts next.
  Browser_EndRequest(app);
  Applet_HideBusyIndicator(app);
  // The first page that arrives takes the applet out of its state without a screen; a "device:"
  // body leaves that state as it is.
  if (app->screenMode == MODE_NO_SCREEN_5 && show) {
    app->screenMode = MODE_PAGE;
    app->builtinPageId = 0;
  }
  bool outdated = false;
  if (show) {
    char* page = app->pageBuffer;
    // Only an ordinary page can lead to a stock page update: error pages, "device:" bodies and
    // popup pages skip the test. The history is then emptied, so the page just received becomes
    // its only entry.
    if (!error && !device && !Popup_IsPopupPage(app, page) && StockPage_IsOutdated(app)) {
      outdated = true;
      Browser_ClearHistory(app, 0);
      if (app->screenMode == MODE_MAP) NaviMode_StopAll(app);
    }
    if (outdated) {
      // The page is not displayed now, but it still gets the rewriting that Browser_ShowPage would
      // have done before it is put into the history.
      if (!Page_RewriteObjects(app, page)) Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    } else {
      Browser_ShowPage(app, page);
    }
    // When the very first request fails, its error page is displayed but not stored. The history
    // stays empty, and the callers that test for this can still tell that no page was ever
    // reached.
    if (!(error && Browser_IsHistoryEmpty(app))) Browser_AddHistory(app, page, app->url);
    // pageUrl follows url only once a page has been accepted. While a later request runs, url
    // already names the new address and pageUrl still gives the base for links on the displayed
    // page.
    Helper_strlcpy(app->pageUrl, app->url, sizeof app->pageUrl);
  } else if (device) {
    device_body(app);
  }
  // The update starts last, after the received page and its URL have been copied to the history
  // and pageUrl.
  if (outdated) StockPage_StartUpdate(app);
}

}  // namespace

// ---- Fixed pages ----

namespace {
// The common start of the four fixed pages. Both soft keys get "device:dummy" as their action, so
// each page is left by its OK link.
constexpr char kFixedHead[] =
    "<zv_popup><zv_softkey accesskey=soft1 action=\"device:dummy\"><zv_softkey accesskey=soft2 "
    "action=\"device:dummy\"><html><body><center>";
}

void Browser_WriteNetworkErrorPage(char* out, int size) {
  Helper_snprintf(out, static_cast<std::size_t>(size),
                  "%sHTTP/1.0 0<br>Network Not Available<br><br><br><a href=\"device:backward\">OK</a>\r\n"
                  "</center></body></html>",
                  kFixedHead);
}

// The status is printed twice with a width of at least three: 404 gives "HTTP/1.0 404" and "HTTP
// Error: 404".
void Browser_WriteHttpErrorPage(char* out, int size, long status) {
  Helper_snprintf(out, static_cast<std::size_t>(size),
                  "%sHTTP/1.0 %3ld<br>HTTP Error: %3ld<br><br><br><a href=\"device:backward\">OK</a>"
                  "</center></body></html>",
                  kFixedHead, status, status);
}

// Unlike the other fixed pages, whose OK link goes back, this one links to "device:exit".
void Browser_WriteServerErrorPage(char* out, int size) {
  Helper_snprintf(out, static_cast<std::size_t>(size),
                  "%sServer Error<br><br><br><a href=\"device:exit\">OK</a>\r\n</center></body></html>", kFixedHead);
}

void Browser_WriteFileErrorPage(char* out, int size) {
  Helper_snprintf(out, static_cast<std::size_t>(size),
                  "%sFile Write Error<br><br><br><a href=\"device:backward\">OK</a></center></body></html>", kFixedHead);
}

// ---- Page requests ----

void Browser_SendRequest(MViewerApp* app, const char* url, int method, const char* post) {
  if (!app || !url) return;
  // There is one response, one callback and one timer for all requests, so a running request has
  // to be ended before these are used again.
  if (app->requestRunning) Browser_EndRequest(app);
  // The count is reset here and not in Browser_StartRequest, because each redirect passes through
  // that function and would otherwise never reach the limit.
  app->redirectCount = 0;
  Browser_StartRequest(app, url, method, post);
}

// Starts one step on the request chain, either the first address or the target of a redirect. It
// does not end an earlier request: the caller must already have cancelled the callback and
// released the response.
void Browser_StartRequest(MViewerApp* app, const char* url, int method, const char* post) {
  if (url != app->url) copy_url(app->url, url);  // the URL being loaded
  url = app->url;
  app->webCallback.notify = Browser_OnResponse;
  app->webCallback.notify_data = app;
  // The body is collected from the start of pageBuffer, and Browser_OnResponse adds to this count
  // with each piece it reads.
  app->bodyLength = 0;
  app->locationUrl[0] = '\0';  // a redirect goes only where this request's answer says
  // Method 1 sends no verb and no body; every other value is sent as a POST with `post` as its
  // form data.
  if (method == 1) {
    app->requestRunning = 1;
    const WebOpt options[] = {{WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(app)},
                              {WOPT_ON_HEADER, reinterpret_cast<std::uintptr_t>(Browser_OnHeader)},
                              {WOPT_ON_STATUS, reinterpret_cast<std::uintptr_t>(Browser_OnStatus)},
                              {WOPT_END, 0}};
    get_response(app, url, options);
  } else {
    Nav_ReleaseAndClear(app->postSource);
    void* util = nullptr;
    // A failure here returns before requestRunning and the timer are set, so no completion follows
    // and the error text is the only result.
    if (IShell_CreateInstance(app->shell, CLSID_SOURCEUTIL, &util) != NAV_SUCCESS || !util) {
      Applet_ShowErrorText(app, APPERR_NO_MEMORY);
      return;
    }
    auto* source_util = static_cast<ISourceUtil*>(util);
    // A null text is sent as an empty body of length 0.
    const char* body = post ? post : "";
    const auto length = static_cast<std::uint32_t>(std::strlen(body));
    IPeek* peek = nullptr;
    ISourceUtil_PeekFromMemory(source_util, body, length, nullptr, nullptr, &peek);
    source_util->ops->Release(source_util);
    // The reference to the source is kept here until Browser_EndRequest or the next POST releases
    // it.
    app->postSource = reinterpret_cast<ISource*>(peek);
    app->requestRunning = 1;
    const WebOpt options[] = {
        {WOPT_HANDLER_CTX, reinterpret_cast<std::uintptr_t>(app)},
        {WOPT_ON_HEADER, reinterpret_cast<std::uintptr_t>(Browser_OnHeader)},
        {WOPT_HEADERS, reinterpret_cast<std::uintptr_t>("Content-Type: application/x-www-form-urlencoded\r\n")},
        {WOPT_VERB, reinterpret_cast<std::uintptr_t>("POST")},
        {WOPT_BODY, reinterpret_cast<std::uintptr_t>(peek)},
        {0x20006, length},
        {WOPT_ON_STATUS, reinterpret_cast<std::uintptr_t>(Browser_OnStatus)},
        {WOPT_END, 0}};
    get_response(app, url, options);
  }
  // Both methods end here, so a request always has a time-out, even if get_response found no web
  // object. A redirect comes through here as well and gets the full time again.
  IShell_SetTimer(app->shell, APP_REQUEST_TIMEOUT_MS, Browser_OnTimeout, app);
}

void Browser_OnHeader(std::uintptr_t context, const char* name, const WebHeaderValue* value) {
  auto* app = reinterpret_cast<MViewerApp*>(context);
  if (!app || !name || !value || !value->text) return;
  // Header names are compared without regard to case, as HTTP has them.
  if (strcasecmp(name, kLocationHeader) == 0) {
    // An address longer than the field is not followed at all.
    if (value->length < sizeof app->locationUrl && strnlen(value->text, value->length) == value->length) {
      // The value is copied by length and terminated by hand. The test above leaves room for the
      // terminator and turns down a value with a zero byte inside, which would be cut short when
      // read as text.
      std::memcpy(app->locationUrl, value->text, value->length);
      app->locationUrl[value->length] = '\0';
    } else {
      app->locationUrl[0] = '\0';
    }
  } else if (strcasecmp(name, kSerialHeader) == 0) {
    // Only the service's own answers announce the stock pages' serial, as ten digits.
    if (!Device_IsServiceUrl(app->url) || value->length < 10) return;
    // All ten characters must be digits or the serial already held is kept; characters after the
    // tenth are ignored.
    for (int i = 0; i < 10; ++i)
      if (value->text[i] < '0' || value->text[i] > '9') return;
    std::memcpy(app->receivedSerial.digits, value->text, 10);
    app->receivedSerial.length = 10;
  }
}

void Browser_OnStatus(std::uintptr_t context, std::int32_t, std::int32_t) {
  auto* app = reinterpret_cast<MViewerApp*>(context);
  // The test keeps a late status report from showing the indicator after the request has ended.
  if (app && app->requestRunning == 1) Applet_ShowBusyIndicatorOnce(app, 1);
}

// Dropping the response makes Browser_OnResponse take its path for no answer, so a time-out ends
// in the network error page even if part of the body had already been read.
void Browser_OnTimeout(void* data) {
  MViewerApp* app = app_of(data);
  Nav_ReleaseAndClear(app->webResponse);
  Browser_OnResponse(app);
}

// The completion callback of a request, called again each time more of the body can be read.
// bodyLength holds the progress between calls, and every path either waits, starts a redirect or
// ends the request.
void Browser_OnResponse(void* data) {
  MViewerApp* app = app_of(data);
  char* page = app->pageBuffer;
  if (!app->webResponse) {
    network_error_page(app);
    finish_response(app, true, true, false);
    return;
  }
  WebRespInfo* info = IWebResponse_GetInfo(app->webResponse);
  // Missing information and status -2 are treated as lack of memory: the error text is shown, and
  // the page on display and the history stay as they are.
  if (!info || info->status == -2) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    Browser_EndRequest(app);
    Applet_HideBusyIndicator(app);
    return;
  }
  const std::int32_t status = info->status;
  // Zero and the other negative values mean that no HTTP answer was received, so the page shown is
  // the network error page, not the HTTP one.
  if (status <= 0) {
    network_error_page(app);
    finish_response(app, true, true, false);
    return;
  }
  for (;;) {
    // At most APP_BODY_LIMIT bytes are kept. Once that many are in, no more is read, n is 0 and
    // the loop ends as at the end of the body, so a longer body is cut. pageBuffer needs one byte
    // beyond the limit for the terminator.
    const std::int32_t room = APP_BODY_LIMIT - app->bodyLength;
    const std::int32_t n = info->body && room > 0 ? AStream_Read(info->body, page + app->bodyLength, room) : 0;
    // No data is ready yet. The callback is set to bring control back here, and the response, the
    // count and the running time-out are left alone.
    if (n == -2) {
      ISource_Readable(info->body, &app->webCallback);
      return;
    }
    // A failed read discards what has been collected: the error page is written over it in the
    // same buffer, with the HTTP status even if that was 200.
    if (n < 0) {
      http_error_page(app, status);
      finish_response(app, true, true, false);
      return;
    }
    if (n == 0) break;
    app->bodyLength += n;
  }
  page[app->bodyLength] = '\0';
  if (status == 200) {
    if (!starts(page, "device:")) {
      finish_response(app, true, false, false);
    } else if (starts(page, "device:srverr")) {
      // The command text itself is never displayed; the fixed page replaces it in the buffer and
      // is then handled like any other error page.
      Browser_WriteServerErrorPage(page, kResPage);
      finish_response(app, true, true, false);
    } else {
      finish_response(app, false, false, true);
    }
    return;
  }
  if (status == 301 || status == 302 || status == 303) {
    // The target is built in its own buffer, because app->url is still needed as the base while a
    // relative address is being resolved.
    char target[kUrlRoom];
    if (++app->redirectCount <= APP_MAX_REDIRECTS && redirect_target(app, target)) {
      // Only the callback and the response are given up, as the next step uses both again.
      // Browser_EndRequest would also mark the chain as idle and call StockPage_AbortIfPartial.
      if (app->webCallback.cancel) app->webCallback.cancel(&app->webCallback);
      Nav_ReleaseAndClear(app->webResponse);
      Helper_strlcpy(app->url, target, sizeof app->url);
      // The redirect is followed with method 1 whatever the first request was, so a POST goes on
      // without its form data.
      Browser_StartRequest(app, app->url, 1);
      return;
    }
  }
  // Every other status ends here, and so does a redirect past the limit or without a usable
  // target.
  http_error_page(app, status);
  finish_response(app, true, true, false);
}

// Ends the request from any state and returns the result of StockPage_AbortIfPartial. The callback
// is cancelled first so that it cannot arrive while the objects it works with are being released.
int Browser_EndRequest(MViewerApp* app) {
  if (app->webCallback.cancel) app->webCallback.cancel(&app->webCallback);
  Nav_ReleaseAndClear(app->webResponse);
  // The source that reads the form data is released before the text of that data is freed.
  Nav_ReleaseAndClear(app->postSource);
  Helper_Free(app->postData);
  app->postData = nullptr;
  // Without this the timer would later run the completion for a request that has already ended.
  IShell_CancelTimer(app->shell, Browser_OnTimeout, app);
  app->requestRunning = 0;
  return StockPage_AbortIfPartial(app);
}

// ---- History ----

int Browser_IsHistoryEmpty(MViewerApp* app) {
  // All slots are looked at, because the positions of the cursor and the top do not tell whether a
  // page is stored.
  for (char* entry : app->history)
    if (entry) return 0;
  return 1;
}

void Browser_AddHistory(MViewerApp* app, const char* markup, const char* url) {
  if (!url || !markup) return;
  // A popup page goes to the popup's own store, so the ring and its cursor keep pointing at the
  // page underneath.
  if (Popup_IsPopupPage(app, markup)) {
    Popup_StorePage(app, markup, url);
    return;
  }
  // The 5 is the separator's four characters and the terminator: a URL of 10 and markup of 20 need
  // 35 bytes.
  const std::size_t size = std::strlen(url) + std::strlen(markup) + 5;
  auto* entry = static_cast<char*>(NAV_ALLOC(size));
  if (!entry) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return;
  }
  Helper_snprintf(entry, size, "%s\r\n\r\n%s", url, markup);
  // With the cursor at 3 and the top at 6, slots 4 and 5 are freed below and slot 3 is replaced;
  // cursor and top then both become 4.
  const int slot = app->historyCursor;
  // The pages ahead of the cursor are cut off: their slots are freed, so that no back move
  // reaches them once the ring has wrapped.
  if (slot != app->historyTop)
    for (int s = slot_after(slot); s != app->historyTop; s = slot_after(s)) free_slot(app, s);
  // Once the ring has wrapped, this slot may hold the oldest page, which is dropped to make room.
  free_slot(app, slot);
  app->history[slot] = entry;
  app->historyCursor = static_cast<std::int8_t>(slot_after(slot));
  app->historyTop = app->historyCursor;
  // This runs after the cursor has moved, so the entry that is kept is the launcher page just
  // added.
  if (std::strstr(markup, kLauncherTag)) Browser_ClearHistory(app, 1);
}

void Browser_ClearHistory(MViewerApp* app, int keep_current) {
  // -1 matches no slot, so every page is freed when none is to be kept.
  const int keep = keep_current ? current_slot(app) : -1;
  for (int s = 0; s < APP_HISTORY_SIZE; ++s)
    if (s != keep) free_slot(app, s);
  // With only the current page left, the top is pulled back to the cursor so that there is nothing
  // to go forward to.
  if (keep_current) app->historyTop = app->historyCursor;
}

void Browser_FreeState(MViewerApp* app) {
  Browser_ClearHistory(app, 0);
  app->historyCursor = app->historyTop = 0;
}

// With `which` 0 the result begins at the URL; otherwise it points at the separator, not at the
// markup. Either way it points into the stored entry and lasts only as long as that slot does.
char* Browser_GetCurrentEntry(MViewerApp* app, int which) {
  char* entry = app->history[current_slot(app)];
  if (!entry || which == 0) return entry;
  return std::strstr(entry, kSeparator);
}

int Browser_IsLauncherPage(MViewerApp* app) {
  const char* entry = Browser_GetCurrentEntry(app, 0);
  return entry && std::strstr(entry, kLauncherTag) ? 1 : 0;
}

// Looks for "key:value" in the lines before the first empty line and copies the value without its
// blanks. Returns 0 and leaves `out` untouched when no line matches.
int Browser_FindEntryHeader(MViewerApp*, const char* entry, const char* key, char* out, int size) {
  if (!entry || !key || !out || size <= 0) return 0;
  const std::size_t key_length = std::strlen(key);
  const char* line = entry;
  while (*line) {
    const char* end = std::strstr(line, "\r\n");
    const std::size_t length = end ? static_cast<std::size_t>(end - line) : std::strlen(line);
    // The separator shows up here as a line of length 0, so the search ends before the markup.
    if (length == 0) break;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', length));
    if (colon && length >= key_length && std::strncmp(line, key, key_length) == 0) {
      std::memset(out, 0, static_cast<std::size_t>(size));
      const std::size_t value = length - static_cast<std::size_t>(colon + 1 - line);
      std::memcpy(out, colon + 1, std::min(value, static_cast<std::size_t>(size - 1)));
      Util_StripBlanks(out);
      return 1;
    }
    if (!end) break;
    line = end + 2;
  }
  return 0;
}

// Returns 0 only when memory runs out; having nothing to save counts as success.
// Browser_MoveHistory gives up its move on 0.
int Browser_SaveViewerState(MViewerApp* app) {
  if (Popup_SaveState(app)) return 1;
  const int slot = current_slot(app);
  if (!app->viewer || !app->history[slot]) return 1;
  // The work block is as large as the state the viewer reports, so that no state is cut.
  const std::int32_t reported = IHtmlViewer3_SaveState(app->viewer, nullptr, 0);
  const std::int32_t size = std::max(kStateWork, reported + 1);
  auto* work = static_cast<char*>(NAV_ALLOC(static_cast<std::size_t>(size)));
  if (!work) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  const std::int32_t length = IHtmlViewer3_SaveState(app->viewer, work, size);
  work[size - 1] = '\0';
  // The length is limited to the block and to the first zero byte, so the copy kept in the history
  // takes only the space the text needs.
  const std::size_t kept = length > 0 ? strnlen(work, static_cast<std::size_t>(std::min(length, size - 1))) : 0;
  auto* copy = static_cast<char*>(NAV_ALLOC(kept + 1));
  if (!copy) {
    Helper_Free(work);
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  std::memcpy(copy, work, kept);
  copy[kept] = '\0';
  Helper_Free(work);
  // The old state is given up only now that the new copy exists, so a failed allocation leaves the
  // earlier one in place.
  Helper_Free(app->historyState[slot]);
  app->historyState[slot] = copy;
  return 1;
}

int Browser_RestoreViewerState(MViewerApp* app, int slot) {
  if (slot < 0 || slot >= APP_HISTORY_SIZE || !app->history[slot] || !app->historyState[slot] || !app->viewer) return 0;
  IHtmlViewer3_RestoreState(app->viewer, app->historyState[slot]);
  return 1;
}

void Browser_MoveHistory(MViewerApp* app, int forward) {
  int target;
  if (!forward) {
    // In a full ring the top slot holds the oldest page. With the top at 3, going back stops at
    // slot 3 and does not run on into slot 2, the newest page.
    if (current_slot(app) == app->historyTop) return;
    target = slot_before(app->historyCursor, 2);
  } else {
    if (app->historyCursor == app->historyTop) return;
    // The cursor is already one past the current page, so it names the next page itself.
    target = app->historyCursor;
  }
  if (Browser_IsHistoryEmpty(app)) {
    Applet_Close(app);
    return;
  }
  char* entry = app->history[target];
  char* split = entry ? std::strstr(entry, kSeparator) : nullptr;
  // The state is saved before Browser_ShowPage replaces the viewer's content and while the cursor
  // still points at the page being left. An empty target slot ends the move before anything has
  // changed.
  if (!split || !Browser_SaveViewerState(app)) return;
  const std::size_t line = static_cast<std::size_t>(std::strcspn(entry, "\r\n"));
  const std::size_t n = std::min<std::size_t>(line, kUrlRoom - 1);
  // url is set before the display because Browser_ShowPage takes both the base address and the
  // anchor from it.
  std::memcpy(app->url, entry, n);
  app->url[n] = '\0';
  Browser_ShowPage(app, split + 4);
  app->historyCursor = static_cast<std::int8_t>(forward ? slot_after(app->historyCursor) : slot_before(app->historyCursor));
  Helper_strlcpy(app->pageUrl, app->url, sizeof app->pageUrl);
  char header[kUrlRoom];
  // Header lines in the entry override the address as the base for links; if both are present,
  // "Url" wins because it is copied last.
  if (Browser_FindEntryHeader(app, entry, "Ipaddress", header, sizeof header)) Helper_strlcpy(app->pageUrl, header, sizeof app->pageUrl);
  if (Browser_FindEntryHeader(app, entry, "Url", header, sizeof header)) Helper_strlcpy(app->pageUrl, header, sizeof app->pageUrl);
  Browser_RestoreViewerState(app, target);
  // Arriving at the launcher page drops all other pages, just as adding it does.
  if (Browser_IsLauncherPage(app)) Browser_ClearHistory(app, 1);
}

void Browser_GoBack(MViewerApp* app) { Browser_MoveHistory(app, 0); }

// ---- Display ----

int Browser_ShowPage(MViewerApp* app, char* markup) {
  if (!markup) return 0;
  if (!Page_RewriteObjects(app, markup)) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  // This points into app->url. The popup branch overwrites that field for a time but copies the
  // same address back before the anchor is used.
  const char* anchor = std::strchr(app->url, '#');
  if (Popup_IsPopupPage(app, markup)) {
    // The mode underneath is noted only when no popup is up yet; otherwise a second popup would
    // record MODE_POPUP as its own base.
    if (app->screenMode != MODE_POPUP) Popup_SetBaseMode(app, app->screenMode);
    // Drawing the page under the popup shows the current entry again, which sets url to that
    // entry's: the popup page keeps its own.
    char url[kUrlRoom];
    copy_url(url, app->url);
    Popup_ShowPage(app, markup, url, 1);
    copy_url(app->url, url);
    IPopup* popup = popup_of(app);
    if (popup && !IPopup_IsActive(popup)) {
      app->prevScreenMode = app->screenMode;
      app->screenMode = MODE_POPUP;
    }
    if (anchor) Popup_GotoAnchor(app, anchor);
    return 1;
  }
  app->screenMode = MODE_PAGE;
  Applet_FitViewerToScreen(app);
  if (!app->viewer) return 0;
  // The base address is set before the markup is loaded, so that relative addresses in the page
  // have something to resolve on.
  Browser_SetBaseUrl(app, app->url);
  IHtmlViewer3_SetData(app->viewer, markup, -1);
  // The anchor is handed over with its "#" as a state to restore, which has to wait until the
  // page's data is set.
  if (anchor) IHtmlViewer3_RestoreState(app->viewer, anchor);
  return 1;
}

int Browser_SetBaseUrl(MViewerApp* app, const char* url) {
  if (!app->viewer || !url) return 0;
  const char* base = url;
  if (starts(url, "file://")) {
    if (!app->page || strnlen(app->page->baseUrl, sizeof app->page->baseUrl) >= sizeof app->page->baseUrl) return 1;
    base = app->page->baseUrl;
  }
  return IHtmlViewer3_SetOption(app->viewer, HTMLOPT_BASE_ADDRESS, reinterpret_cast<std::uintptr_t>(base));
}

// Loads the current entry into the viewer again without moving the cursor or changing the screen
// mode. The entry's URL goes back into app->url, so a caller that still needs the old value must
// save it first.
void Browser_RedisplayCurrent(MViewerApp* app) {
  char* entry = Browser_GetCurrentEntry(app, 0);
  char* split = entry ? std::strstr(entry, kSeparator) : nullptr;
  if (!split) return;
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(split - entry), kUrlRoom - 1);
  std::memcpy(app->url, entry, n);
  app->url[n] = '\0';
  Browser_SetBaseUrl(app, app->url);
  Applet_StopSplashAnimation(app);
  if (!app->viewer) return;
  IHtmlViewer3_SetData(app->viewer, split + 4, -1);
  if (const char* anchor = std::strchr(app->url, '#')) IHtmlViewer3_RestoreState(app->viewer, anchor);
}

void Browser_ReshowPage(MViewerApp* app) {
  if (app->startKind != 0) {
    Applet_Close(app);
    return;
  }
  app->screenMode = MODE_PAGE;
  // The viewer gets the full height back and the screen is blanked before the page is loaded
  // again.
  Browser_SetViewerHeight(app, app->screenRect.dy, 1);
  Browser_RedisplayCurrent(app);
  if (app->viewer) IHtmlViewer3_RestoreState(app->viewer, app->historyState[current_slot(app)]);
}

void Browser_SetViewerHeight(MViewerApp* app, int height, int clear) {
  // The whole screen is filled, not just the part the viewer will cover, and this happens even if
  // there is no viewer.
  if (clear == 1) {
    const NavRect all{0, 0, app->screenRect.dx, app->screenRect.dy};
    IDisplay_DrawRect(app->display, &all, NAV_RGB_NONE, 0xFFFFFF00, NAV_RECT_FILL);
  }
  if (!app->viewer) return;
  const NavRect r{0, 0, app->screenRect.dx, static_cast<std::int16_t>(height)};
  IHtmlViewer3_SetRect(app->viewer, &r);
}

// ---- URLs ----

int Url_Split(const char* url, char* host, char* path, long* port) {
  // Each output may be null. Those given are set in every case, and host and path must have room
  // for 1024 bytes.
  if (host) host[0] = '\0';
  if (path) path[0] = '\0';
  if (!url) {
    if (port) *port = 80;
    return 1;
  }
  int scheme = 1;
  const char* p = url;
  if (starts(p, "http://")) {
    p += 7;
  } else if (starts(p, "https://")) {
    p += 8;
    scheme = 2;
  }
  long value = scheme == 2 ? 443 : 80;
  const std::size_t host_length = std::strcspn(p, "/:");
  if (host) {
    const std::size_t n = std::min<std::size_t>(host_length, kUrlRoom - 1);
    std::memcpy(host, p, n);
    host[n] = '\0';
  }
  const char* rest = p + host_length;
  if (*rest == ':') {
    const char* digits = rest + 1;
    // At most nine digits are read, so the number stays below 1000000000 and cannot overflow a
    // long.
    long number = 0;
    int count = 0;
    while (digits[count] >= '0' && digits[count] <= '9' && count < 9) number = number * 10 + (digits[count++] - '0');
    if (count > 0) value = number;
    // Whatever stands between the digits and the next slash is skipped; with no slash the path
    // stays empty.
    rest = std::strchr(rest, '/');
    if (!rest) rest = "";
  }
  if (path && *rest == '/') copy_url(path, rest);
  if (port) *port = value;
  return scheme;
}

int Browser_GetBaseUrl(MViewerApp* app, char* out, int size) {
  if (!app->page || !out || size < 0) return 0;
  const std::size_t length = strnlen(app->page->baseUrl, sizeof app->page->baseUrl);
  // Here `size` does not count the terminator: a text of exactly `size` characters is accepted and
  // one more byte is written. The buffer must hold size + 1, which is why Browser_ResolveLink
  // passes kUrlRoom - 1.
  if (length > static_cast<std::size_t>(size) || length >= sizeof app->page->baseUrl) return 0;
  std::memcpy(out, app->page->baseUrl, length);
  out[length] = '\0';
  return 1;
}

// Returns the length of the address, or 0 when it is missing or does not fit. In contrast to
// Browser_GetBaseUrl, `size` includes the terminator.
int Browser_GetResourceUrl(MViewerApp* app, std::uint32_t id, char* out, int size) {
  if (!out || size <= 0) return 0;
  auto* work = static_cast<char*>(NAV_ALLOC(static_cast<std::size_t>(size) + 1));
  if (!work) return 0;
  int result = 0;
  if (Res_LoadString(app->shell, id, work, size) > 0) {
    const std::size_t length = std::strlen(work);
    // A string that contains an absolute address is used as it stands; any other is appended to
    // the configured base URL.
    if (std::strstr(work, "http://") || std::strstr(work, "https://") || std::strstr(work, "file://")) {
      if (length < static_cast<std::size_t>(size)) {
        std::memcpy(out, work, length + 1);
        result = static_cast<int>(length);
      }
    } else if (app->page) {
      const std::size_t total = strnlen(app->page->baseUrl, sizeof app->page->baseUrl) + length;
      if (total < static_cast<std::size_t>(size)) {
        Helper_snprintf(out, static_cast<std::size_t>(size), "%s%s", app->page->baseUrl, work);
        result = static_cast<int>(total);
      }
    }
  }
  Helper_Free(work);
  return result;
}

int Browser_ResolveLink(MViewerApp* app, const char* link, char* out) {
  out[0] = '\0';
  if (!link || starts(link, "file://")) return 0;
  if (is_web_url(link)) {
    copy_url(out, link);
    return 1;
  }
  char base[kUrlRoom];
  if (is_web_url(app->pageUrl))
    copy_url(base, app->pageUrl);
  else if (!Browser_GetBaseUrl(app, base, kUrlRoom - 1))
    return 0;
  return resolve_on(base, link, out) ? 1 : 0;
}

void Browser_NavigateTo(MViewerApp* app, int code, std::int32_t, const char* link, const char* data) {
  if (!link) return;
  if (starts(link, "file://")) {
    char name[kUrlRoom];
    copy_url(name, link + 7);
    Browser_ShowStockPage(app, name, 1, 1);
    return;
  }
  char target[kUrlRoom];
  if (!Browser_ResolveLink(app, link, target)) return;  // no usable base: the link is dropped
  if (code != HTML_NOTIFY_LINK && data) {
    char* copy = copy_text(data);
    if (!copy) {
      Applet_ShowBuiltinPage(app, BUILTIN_NOTICE, app->screenMode, RES_STR_NETWORK_BUSY, nullptr);
      return;
    }
    Helper_strlcpy(app->url, target, kUrlRoom);
    Browser_SendRequest(app, app->url, 2, copy);  // the request ends any running one first
    // The copy is attached only after the request has started. Browser_SendRequest may end a
    // running request, which frees postData, and would free this text too if it were already
    // stored there. From here on Browser_EndRequest owns it.
    Helper_Free(app->postData);
    app->postData = copy;
    return;
  }
  Helper_strlcpy(app->url, target, kUrlRoom);
  Browser_SendRequest(app, app->url, 1);
}

// ---- Links and keys ----

int Browser_IsAccessKey(std::uint16_t key, const char* access_key) {
  if (!access_key || !access_key[0]) return 0;
  // Only the first character of the attribute counts: KEY_0 + 3 matches "3" and also "3x".
  char c = 0;
  if (key >= KEY_0 && key <= KEY_0 + 9)
    c = static_cast<char>('0' + (key - KEY_0));
  else if (key == KEY_POUND)
    c = '#';
  else if (key == KEY_STAR)
    c = '*';
  else
    return 0;
  return access_key[0] == c ? 1 : 0;
}

int Browser_HandlePageEvent(MViewerApp* app, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  // While a request runs, every key but clear is swallowed, so the page cannot be changed under
  // the request.
  if (app->requestRunning && key != KEY_CLR) return 1;
  if (key < KEY_STAR) return 1;
  if (key == KEY_STAR || key == KEY_POUND) {
    if (!app->viewer) return 1;
    char value[256];
    for (std::int32_t index = 0; index < 100000; ++index) {
      // A negative result means there are no more links; the limit on `index` only makes sure that
      // the loop ends.
      const std::int32_t element = NavOps<HtmlViewer3Ops>(app->viewer)->FindElem(app->viewer, "a", index);
      if (element < 0) break;
      value[0] = '\0';
      if (NavOps<HtmlViewer3Ops>(app->viewer)->GetAttrValue(app->viewer, element, "accesskey", value, sizeof value) < 0) continue;
      value[sizeof value - 1] = '\0';
      if (!Browser_IsAccessKey(key, value)) continue;
      char href[2048] = {};
      NavOps<HtmlViewer3Ops>(app->viewer)->GetAttrValue(app->viewer, element, "href", href, sizeof href);
      href[sizeof href - 1] = '\0';
      // The key press is turned into the same record the viewer sends for a selected link. It
      // points at the local `href`, so it is dispatched at once and not stored as the pending
      // link.
      HtmlNotify record{};
      record.code = HTML_NOTIFY_LINK;
      record.element = element;
      record.address = href;
      Applet_DispatchLink(app, &record);
      break;
    }
    return 1;
  }
  if (key == KEY_CLR) {
    // Clear cancels a running request and returns to the current page, or closes the applet if
    // there is none. With no request running it goes back one page.
    if (app->requestRunning) {
      Browser_EndRequest(app);
      Applet_HideBusyIndicator(app);
      if (Browser_IsHistoryEmpty(app))
        Applet_Close(app);
      else
        Browser_ReshowPage(app);
    } else {
      Browser_GoBack(app);
    }
    return 1;
  }
  if (key == KEY_LEFT) Browser_MoveHistory(app, 0);
  if (key == KEY_RIGHT) Browser_MoveHistory(app, 1);
  return 1;
}

void Browser_OnViewerNotify(void* data, HtmlNotify* record) {
  MViewerApp* app = app_of(data);
  if (!app || !record) return;
  switch (record->code) {
    case HTML_NOTIFY_LOADED:
      if (app->busyShown == 1) {
        Applet_HideBusyIndicator(app);
        Applet_ShowBusyIndicator(app, app->busyKind);
      }
      break;
    case HTML_NOTIFY_LINK:
    case HTML_NOTIFY_SUBMIT:
      // The record's texts are copied and the link is followed later through the posted event,
      // outside the viewer's own callback. If the copy fails, no event is posted.
      if (!Browser_StorePendingLink(app, record)) {
        Applet_ShowErrorText(app, APPERR_NO_MEMORY);
        return;
      }
      Applet_PostEvent(app, APPLET_CLSID, kEventLink, 0, 0);
      break;
    case HTML_NOTIFY_CLOSED: {
      const NavRect all{0, 0, app->screenRect.dx, app->screenRect.dy};
      IDisplay_DrawRect(app->display, &all, NAV_RGB_NONE, 0xFFFFFF00, NAV_RECT_FILL);
      if (app->viewer) {
        IHtmlViewer3_SetRect(app->viewer, &all);
        IHtmlViewer3_Redraw(app->viewer);
      }
      break;
    }
    default: break;
  }
}

// The page owns the three texts, which is why their const is cast away here. The emptied record
// has code 0, which Browser_TakePendingLink reads as nothing pending.
void Browser_ClearPendingLink(MViewerApp* app) {
  if (!app->page) return;
  HtmlNotify& p = app->page->pendingActivation;
  Helper_Free(const_cast<char*>(p.address));
  Helper_Free(const_cast<char*>(p.method));
  Helper_Free(const_cast<char*>(p.data));
  p = HtmlNotify{};
}

int Browser_StorePendingLink(MViewerApp* app, const HtmlNotify* record) {
  if (!app->page || !record) return 0;
  Browser_ClearPendingLink(app);
  HtmlNotify copy{};
  copy.code = record->code;
  copy.element = record->element;
  copy.kind = record->kind;
  copy.address = copy_text(record->address);
  copy.method = copy_text(record->method);
  copy.data = copy_text(record->data);
  // The record is stored before it is checked, so that the clearing below frees the texts that
  // were copied when another one failed.
  app->page->pendingActivation = copy;
  if ((record->address && !copy.address) || (record->method && !copy.method) || (record->data && !copy.data)) {
    Browser_ClearPendingLink(app);
    return 0;
  }
  return 1;
}

int Browser_TakePendingLink(MViewerApp* app, HtmlNotify* out) {
  if (!app->page || app->page->pendingActivation.code == 0) return 0;
  // Only the pointers are copied. The page keeps the texts, so `out` is valid until
  // Browser_ClearPendingLink is called and must not be freed.
  if (out) *out = app->page->pendingActivation;
  return 1;
}

int Browser_OnLinkEvent(MViewerApp* app) {
  HtmlNotify record{};
  if (!Browser_TakePendingLink(app, &record)) return 1;
  Applet_DispatchLink(app, &record);
  IPopup* popup = popup_of(app);
  const char* url = record.address ? record.address : "";
  if (popup && IPopup_IsActive(popup)) {
    const char* hash = std::strchr(url, '#');
    const bool other_page =
        !hash || std::strncmp(url, app->pageUrl, static_cast<std::size_t>(hash - url)) != 0 ||
        strnlen(app->pageUrl, sizeof app->pageUrl) < static_cast<std::size_t>(hash - url);
    // Seven characters are skipped, the length of "device:", so "device:native_fnc" leaves the
    // popup open. The length test keeps the offset inside the text.
    const bool native = std::strlen(url) > 7 && std::strncmp(url + 7, "native_fnc", 10) == 0;
    if (other_page && !native) IPopup_Close(popup);
  }
  // This comes last because `url` points into the pending record's texts.
  Browser_ClearPendingLink(app);
  return 1;
}

int Browser_AttachWeb(PageState* page, IWeb* web) {
  if (!page || !page->owner) return 0;
  MViewerApp* app = page->owner;
  // The viewer is created on the first call and kept; later calls only set its callback,
  // properties and web object again.
  if (!app->viewer && (IHtmlViewer3_New(app->shell, app->module, &app->viewer) != NAV_SUCCESS || !app->viewer)) {
    app->viewer = nullptr;
    return 0;
  }
  IHtmlViewer3_SetNotifyFn(app->viewer, Browser_OnViewerNotify, app);
  IHtmlViewer3_SetProperties(app->viewer, kViewerProperties);
  IHtmlViewer3_SetOption(app->viewer, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(web));
  if (page->popup) IPopup_SetOption(page->popup, HTMLOPT_WEB, reinterpret_cast<std::uintptr_t>(web));
  return 1;
}

namespace {
// A popup opened over the map counts as the map, since closing the popup would lead back to it.
bool over_map(MViewerApp* app) {
  return app->screenMode == MODE_MAP || (app->screenMode == MODE_POPUP && Popup_GetBaseMode(app) == MODE_MAP);
}
}  // namespace

int Applet_LeaveMapForLink(MViewerApp* app) {
  if (over_map(app)) MapScreen_Close(app);
  return 0;
}

// The map is closed only for the listed commands, matched by prefix; every other link leaves it
// open. The result is 0 whether or not it was closed.
int Applet_LeaveMapForCommand(MViewerApp* app, const HtmlNotify* record) {
  if (!record || !record->address || !starts(record->address, "device:") || !over_map(app)) return 0;
  static const char* const kCommands[] = {"gpsone", "gohome", "gpsmap", "toppage", "launcher",
                                          "location", "install", "lastpage", "dsr?"};
  for (const char* command : kCommands)
    if (starts(record->address + 7, command)) {
      MapScreen_Close(app);
      break;
    }
  return 0;
}

// ---- Top page and stock pages ----

int Browser_LoadTopPage(MViewerApp* app, int mode, int keep) {
  if (mode == MODE_MAP) {
    MapOne_OpenUrl(app, app->url);
    return 1;
  }
  if (!Browser_GetResourceUrl(app, RES_STR_TOP_URL, app->url, 2046)) {
    Applet_ShowErrorText(app, APPERR_NO_MEMORY);
    return 0;
  }
  if (!starts(app->url, "file://")) {
    app->loadingShown = 1;
    Applet_DrawSplashScreenPlain(app);
    Browser_SendRequest(app, app->url, 1);
    return 1;
  }
  app->topPageFromStock = 1;
  char name[kUrlRoom];
  copy_url(name, app->url + 7);
  Browser_ShowStockPage(app, name, keep, 1);
  // `keep` is also passed on as the request to report a missing page. Without it a miss passes
  // silently, and the caller learns from this result whether the stock pages can be used.
  return keep ? 1 : StockPage_Verify(app);
}

int Browser_OpenUrlInMode(MViewerApp* app, const char* url, int mode) {
  if (!url) return 1;
  app->screenMode = static_cast<std::uint8_t>(mode);
  if (starts(url, "file://")) {
    char name[kUrlRoom];
    copy_url(name, url + 7);
    Browser_ShowStockPage(app, name, 1, 1);
    return 1;
  }
  if (url != app->url) copy_url(app->url, url);
  app->loadingShown = 1;
  Browser_SendRequest(app, app->url, 1);
  return 1;
}

int Browser_ShowStockPage(MViewerApp* app, const char* name, int report_miss, int show) {
  constexpr std::size_t kMaxName = 1016;
  char local[kMaxName + 1];
  const std::size_t n = name ? strnlen(name, kMaxName) : 0;
  if (n) std::memcpy(local, name, n);
  local[n] = '\0';
  // On entry this is the room in pageBuffer; afterwards it is the size of the entry read, limited
  // to the buffer's range before it places the terminator.
  std::int32_t size = APP_BODY_LIMIT;
  if (StockPage_Verify(app) && StockPage_ReadEntry(app->shell, app->module, local, app->pageBuffer, &size)) {
    app->pageBuffer[std::clamp<std::int32_t>(size, 0, APP_BODY_LIMIT)] = '\0';
    Helper_snprintf(app->url, sizeof app->url, "file://%s", local);
    // The page is stored before Browser_ShowPage passes the buffer on for rewriting. With `show` 0
    // it is only added to the history, and pageUrl stays unchanged.
    Browser_AddHistory(app, app->pageBuffer, app->url);
    if (show) {
      Browser_ShowPage(app, app->pageBuffer);
      Helper_strlcpy(app->pageUrl, app->url, sizeof app->pageUrl);
    }
  } else if (report_miss && app->stockPageDownloaded) {
    // A page still missing after a download gives the error page instead of another download,
    // which could otherwise repeat without end. It is displayed but not added to the history.
    Browser_WriteFileErrorPage(app->pageBuffer, kResPage);
    Browser_ShowPage(app, app->pageBuffer);
  } else if (report_miss) {
    // The stock is marked as not valid and fetched again; nothing is displayed at this point.
    app->stockPageValid = 0;
    StockPage_StartUpdate(app);
  }
  return 1;
}
