// The request chain of the applet: the gzip wrapper over the environment's IWeb with the device
// header block, the local-content proxy over the wrapper, handed to the page state and the map
// session.
#include <cstring>

#include "nav/applet/core/browser.h"
#include "nav/applet/core/external.h"
#include "nav/applet/image/stock_page.h"
#include "nav/applet/web/applet_web.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/html/html_viewer.h"
#include "nav/services/media.h"
#include "nav/shell/shell.h"

namespace {

// The device headers and the lines of the "rqheader.txt" entry share this one block, terminator
// included.
constexpr int kHeaderBlock = 4096;
constexpr int kEntryLimit = 1024;  // an "rqheader.txt" entry must be shorter
constexpr char kEntryName[] = "rqheader.txt";

bool is_name_char(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; }

// One line of the entry (without its LF and its final CR) may be sent: a name of visible
// characters, a ":", and a value without control characters other than tab.
bool sendable_line(const char* line, int length) {
  int i = 0;
  while (i < length && is_name_char(static_cast<unsigned char>(line[i]))) ++i;
  // The name must not be empty and the colon must follow it directly: "X-A: 1" passes, while ": 1"
  // and "X A: 1" fail.
  if (i == 0 || i >= length || line[i] != ':') return false;
  for (++i; i < length; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    // Bytes from 0x80 up pass, and so does an empty value. A CR inside the line is refused, so one
    // line cannot become two headers.
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

void Applet_LoadResAnsi(MViewerApp* app, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  auto* wide = static_cast<char16_t*>(NAV_ALLOC(static_cast<std::size_t>(size)));
  if (!wide) return;
  // Size bytes of UTF-16 hold size / 2 units with the terminator; so does the output.
  IShell_LoadResString(app->shell, nullptr, 8, wide, size);
  // With a size of 32 the buffer holds 16 units, so out gets at most 15 characters and its
  // terminator at out[15].
  Helper_WideToAnsi(wide, -1, out, size / 2);
  // Ends the text whatever the conversion wrote; a size of 1 halves to 0 and falls back to out[0].
  out[size / 2 > 0 ? size / 2 - 1 : 0] = '\0';
  Helper_Free(wide);
}

void Applet_GetDeviceScreenSize(MViewerApp* app, int* width, int* height) {
  DeviceInfo info{};
  IShell_GetDeviceInfo(app->shell, &info);
  if (width) *width = info.screen_width;
  if (height) *height = info.screen_height;
}

// Appends behind the text already in out, which must be initialised, and returns the new length.
// An entry that is null, empty or too long is ignored whole and the length stays as it was.
int Applet_AppendEntryHeaders(const char* entry, int entry_length, char* out, int size) {
  int used = static_cast<int>(strnlen(out, static_cast<std::size_t>(size)));
  if (!entry || entry_length <= 0 || entry_length >= kEntryLimit) return used;
  int start = 0;
  while (start < entry_length) {
    int end = start;
    while (end < entry_length && entry[end] != '\n' && entry[end] != '\0') ++end;
    int length = end - start;
    // Just one CR is dropped, so a line holding a single CR also counts as empty and ends the
    // list.
    if (length > 0 && entry[start + length - 1] == '\r') --length;
    if (length == 0) break;  // the first empty line ends the list
    // The 2 is for CR and LF, and the strict comparison keeps a byte for the terminator: with size
    // 100 and used 90, a line of 7 fits and one of 8 does not. A line that fails is skipped, and
    // later ones are still tried.
    if (sendable_line(entry + start, length) && used + length + 2 < size) {
      std::memcpy(out + used, entry + start, static_cast<std::size_t>(length));
      used += length;
      out[used++] = '\r';
      out[used++] = '\n';
      out[used] = '\0';
    }
    if (end >= entry_length || entry[end] == '\0') break;
    start = end + 1;
  }
  return used;
}

int Applet_FormatRequestHeaders(MViewerApp* app, char* out, int size) {
  DeviceInfo info{};
  IShell_GetDeviceInfo(app->shell, &info);
  int width = 0, height = 0, device_width = 0, device_height = 0;
  Applet_GetScreenSize(app, &width, &height);
  Applet_GetDeviceScreenSize(app, &device_width, &device_height);
  const long is_colour = info.colour_depth > 2 ? 1 : 0;
  const long multimedia = (info.flags >> 5) & 1 ? 3 : 0;
  const int font_height = Util_GetFontHeight(app->display);
  // A character is taken as half as wide as the font is high: width 240 and font height 16 give
  // 230 / 8 = 28 columns. The tests avoid a division by zero when the font height is 0 or 1.
  const long columns = font_height / 2 > 0 ? (width - 10) / (font_height / 2) : 0;
  const long rows = font_height > 0 ? (height - 10) / font_height : 0;
  Applet_LoadResAnsi(app, app->appPlatform, sizeof app->appPlatform);
  std::memset(out, 0, static_cast<std::size_t>(size));
  int used = Helper_snprintf(
      out, static_cast<std::size_t>(size),
      "x-up-devcap-iscolor: %ld\r\nx-up-devcap-max-pdu: %ld\r\nx-up-devcap-screenchars: %ld,%ld\r\n"
      "x-up-devcap-screendepth: %ld\r\nx-up-devcap-screenpixels: %ld,%ld\r\n"
      "x-up-devcap-multimedia: 0%ld00000001000000\r\nx-up-devcap-brew: %s\r\nx-up-devcap-appinfo: %s\r\n"
      "x-up-devcap-devicepixels: %ld,%ld\r\n",
      is_colour, static_cast<long>(APP_PAGE_BUFFER_SIZE), columns, rows, static_cast<long>(info.colour_depth),
      static_cast<long>(width), static_cast<long>(height), multimedia, app->appPlatform, APP_APPINFO,
      static_cast<long>(device_width), static_cast<long>(device_height));
  // Adds one formatted header behind the text so far. On overflow used stops at size - 1, so the
  // room passed on never drops below the one byte for a terminator.
  auto append = [&](const char* format, auto... values) {
    if (used < 0 || used >= size) return;
    const int n = Helper_snprintf(out + used, static_cast<std::size_t>(size - used), format, values...);
    if (n > 0) used = used + n < size ? used + n : size - 1;
  };
  void* tapi = nullptr;
  if (IShell_CreateInstance(app->shell, CLSID_TAPI, &tapi) == NAV_SUCCESS && tapi) {
    char number[64] = {};
    if (NavOps<ITAPIOps>(static_cast<ITAPI*>(tapi))->GetCallerID(static_cast<ITAPI*>(tapi), number) == NAV_SUCCESS &&
        number[0]) {
      // Keeps the number inside its 64 bytes even if the call filled them all.
      number[63] = '\0';
      append("x-up-calling-line-id: %s\r\n", number);
    }
    // Released whether or not a number came back; without a number just that one header is
    // missing.
    static_cast<ITAPI*>(tapi)->ops->Release(static_cast<ITAPI*>(tapi));
  }
  append("x-up-platform-id: %ld\r\n", static_cast<long>(info.platform));
  // The serial holds its characters without a terminator: only those are sent.
  const int serial = app->receivedSerial.length < 10 ? app->receivedSerial.length : 10;
  if (serial > 0 && app->receivedSerial.digits[0]) append("x-up-devcap-storage-sno: %.*s\r\n", serial, app->receivedSerial.digits);
  append("x-up-devcap-appplatform: %s\r\n", "c");
  // If the first format failed or did not fit, each append returned at once; the length is then
  // measured from the text in the block.
  if (used < 0 || used >= size) used = static_cast<int>(std::strlen(out));
  char entry[kEntryLimit + 1] = {};
  std::int32_t entry_size = kEntryLimit;
  if (StockPage_ReadEntry(app->shell, app->module, kEntryName, entry, &entry_size) && entry_size > 0 &&
      entry_size < kEntryLimit)
    used = Applet_AppendEntryHeaders(entry, entry_size, out, size);
  return used;
}

void Applet_BuildRequestHeaders(MViewerApp* app) {
  if (!app || !app->web) return;
  auto* block = static_cast<char*>(NAV_ALLOC(kHeaderBlock));
  if (!block) return;  // the wrapper keeps its earlier options
  Applet_FormatRequestHeaders(app, block, kHeaderBlock);
  Helper_strlcpy(app->agent, APP_USER_AGENT, sizeof app->agent);
  // The pointers travel as integers, and WOPT_END must stay last because it closes the list.
  const WebOpt options[] = {{WOPT_AGENT, reinterpret_cast<std::uintptr_t>(app->agent)},
                            {WOPT_HEADERS, reinterpret_cast<std::uintptr_t>(block)},
                            {WOPT_TIMEOUT, APP_REQUEST_TIMEOUT_MS},
                            {WOPT_END, 0}};
  NavOps<IWebOpsTable>(app->web)->AddOpt(app->web, options);
  Helper_Free(block);
}

// Returns 1 when the whole chain stands and 0 at the first step that fails. Parts already built
// stay in app, so a later call reuses them and builds what is lacking.
int Applet_CreateWebChain(MViewerApp* app) {
  if (!app->web && GzipWeb_New(app->shell, app->module, &app->web) != NAV_SUCCESS) {
    app->web = nullptr;
    return 0;
  }
  // Runs on each call, also for a wrapper that already exists, so the headers follow the current
  // screen and device values.
  Applet_BuildRequestHeaders(app);
  if (!app->proxy) {
    IWebProxy* proxy = nullptr;
    if (WebProxy_New(4, app->shell, app->module, &proxy) != NAV_SUCCESS || !proxy) return 0;
    app->proxy = reinterpret_cast<IWeb*>(proxy);
  }
  IWebProxy_SetWeb(reinterpret_cast<IWebProxy*>(app->proxy), app->web);
  // The page state gets the proxy, while the map session gets the wrapper itself, so the map
  // session's requests do not go through the proxy.
  if (!Browser_AttachWeb(app->page, app->proxy)) return 0;
  if (!MapSession_SetWeb(app->map, app->web)) return 0;
  return 1;
}

void Applet_ReleaseWebChain(MViewerApp* app, int release_viewer) {
  if (!app) return;
  // Running work is cancelled first, while the interfaces it uses are still held; the releases
  // follow below.
  if (app->map && app->map->viewer && IMViewer_GetDownloadState(app->map->viewer) != 0)
    IMViewer_CancelDownload(app->map->viewer);
  if (app->requestRunning) {
    if (app->screenMode == MODE_GUIDE_DOWNLOAD)
      Guide_CancelDownload(app);
    else
      Browser_EndRequest(app);
  }
  Nav_ReleaseAndClear(app->postSource);
  Nav_ReleaseAndClear(app->web);
  if (release_viewer == 1) Nav_ReleaseAndClear(app->viewer);
  // The popup's web option is cleared before the proxy is released, so the order of these two
  // steps matters.
  if (app->page && app->page->popup) IPopup_SetOption(app->page->popup, HTMLOPT_WEB, 0);
  Nav_ReleaseAndClear(app->proxy);
  if (app->heldResource) {
    IShell_FreeResData(app->shell, app->heldResource);
    // Cleared so that a second call does not free the resource twice.
    app->heldResource = nullptr;
  }
}
