// The page browser of the applet: the request chain (the local-content proxy in front of the
// gzip wrapper in front of the environment's IWeb) with the device header block, the page
// requests with their redirects, time-outs and fixed error pages, the history ring with the
// viewer state of each page, link resolution and page keys, and the download of the stock-page
// package. Library nav_applet_browser; everything runs on the user-interface thread.
#pragma once

#include <cstdint>

#include "nav/applet/core/core.h"
#include "nav/web/web.h"

// ---- Request chain ----

constexpr std::uint32_t APP_REQUEST_TIMEOUT_MS = 30000;
constexpr std::uint32_t APP_STOCK_TIMEOUT_MS = 60000;
// Redirects followed in a row before the next one shows the HTTP-error page.
constexpr int APP_MAX_REDIRECTS = 10;
// The longest body kept: one byte of the page buffer stays for the terminator.
constexpr std::int32_t APP_BODY_LIMIT = static_cast<std::int32_t>(APP_PAGE_BUFFER_SIZE) - 1;

inline constexpr char APP_USER_AGENT[] = "UP.Browser/4.2.71.0(GUI) MMP/1.1";
inline constexpr char APP_APPINFO[] = "1000000010010000";

// Makes what is missing of the chain, sets the header block and hands the proxy to the page
// state and the wrapper to the map session. -> 1 when the whole chain is ready, else 0.
int Applet_CreateWebChain(MViewerApp* app);
// Ends a running map-data download and page request, then releases the chain (the viewer too
// with release_viewer 1) and a held resource. Harmless when called twice.
void Applet_ReleaseWebChain(MViewerApp* app, int release_viewer = 1);
// The device header block and agent as the wrapper's default options (time-out 30,000 ms).
void Applet_BuildRequestHeaders(MViewerApp* app);
// The header block into `out` of `size` bytes (lines 1 to 6). -> its length.
int Applet_FormatRequestHeaders(MViewerApp* app, char* out, int size);
// The lines of a "rqheader.txt" entry that may be sent, appended to `out` (of `size` bytes):
// the lines up to the first empty one, each ending in CR LF; a line holding a control character
// (a CR other than at its end included) or without a ":" after a name is left out. An entry
// of 1024 bytes or more adds none. -> the new length of `out`.
int Applet_AppendEntryHeaders(const char* entry, int entry_length, char* out, int size);
// String 8 of no package as system-code-page text of at most size / 2 characters.
void Applet_LoadResAnsi(MViewerApp* app, char* out, int size);
void Applet_GetDeviceScreenSize(MViewerApp* app, int* width, int* height);

// ---- Page requests ----

// Method flag 1 a GET, any other a POST of `post` (its length without terminator).
void Browser_SendRequest(MViewerApp* app, const char* url, int method, const char* post = nullptr);
void Browser_StartRequest(MViewerApp* app, const char* url, int method, const char* post = nullptr);
void Browser_OnHeader(std::uintptr_t context, const char* name, const WebHeaderValue* value);
void Browser_OnStatus(std::uintptr_t context, std::int32_t stage, std::int32_t zero);
void Browser_OnResponse(void* app);
void Browser_OnTimeout(void* app);
// The clean-up of a request. -> the result of the stock-page abort check.
int Browser_EndRequest(MViewerApp* app);
// The fixed pages used when the resource strings are missing.
void Browser_WriteNetworkErrorPage(char* out, int size);
void Browser_WriteHttpErrorPage(char* out, int size, long status);
void Browser_WriteServerErrorPage(char* out, int size);
void Browser_WriteFileErrorPage(char* out, int size);

// ---- History, display, URLs and links ----

int Browser_IsHistoryEmpty(MViewerApp* app);
void Browser_AddHistory(MViewerApp* app, const char* markup, const char* url);
void Browser_ClearHistory(MViewerApp* app, int keep_current = 0);
void Browser_MoveHistory(MViewerApp* app, int forward);
void Browser_GoBack(MViewerApp* app);
// which 0: the current entry; 1: its CR LF CR LF separator. Null when the slot is empty.
char* Browser_GetCurrentEntry(MViewerApp* app, int which);
int Browser_IsLauncherPage(MViewerApp* app);
int Browser_SaveViewerState(MViewerApp* app);
int Browser_RestoreViewerState(MViewerApp* app, int slot);
int Browser_FindEntryHeader(MViewerApp* app, const char* entry, const char* key, char* out, int size);
// Frees every history entry and state (at the applet's free).
void Browser_FreeState(MViewerApp* app);

int Browser_ShowPage(MViewerApp* app, char* markup);
void Browser_RedisplayCurrent(MViewerApp* app);
void Browser_ReshowPage(MViewerApp* app);
void Browser_SetViewerHeight(MViewerApp* app, int height, int clear);
int Browser_SetBaseUrl(MViewerApp* app, const char* url);

// Scheme 1 for "http://" (and any text without a scheme), 2 for "https://". The host ends at
// the first "/" or ":" after the scheme; a port is read only before the first "/"; a missing
// path is empty. host and path hold 1024 bytes; each may be null.
int Url_Split(const char* url, char* host, char* path, long* port);
int Browser_GetBaseUrl(MViewerApp* app, char* out, int size);
int Browser_GetResourceUrl(MViewerApp* app, std::uint32_t id, char* out, int size);
// The absolute URL of `link` on the page shown into `out` (1024 bytes). -> 1, or 0 when the
// link has no usable base or is a "file://" link (out then empty).
int Browser_ResolveLink(MViewerApp* app, const char* link, char* out);
void Browser_NavigateTo(MViewerApp* app, int code, std::int32_t element, const char* link, const char* data);

int Browser_HandlePageEvent(MViewerApp* app, std::uint16_t event, std::uint16_t key, std::uintptr_t data);
int Browser_IsAccessKey(std::uint16_t key, const char* access_key);
void Browser_OnViewerNotify(void* app, HtmlNotify* record);
int Browser_StorePendingLink(MViewerApp* app, const HtmlNotify* record);
int Browser_TakePendingLink(MViewerApp* app, HtmlNotify* out);
void Browser_ClearPendingLink(MViewerApp* app);
int Browser_OnLinkEvent(MViewerApp* app);
int Browser_AttachWeb(PageState* page, IWeb* web);
int Applet_LeaveMapForCommand(MViewerApp* app, const HtmlNotify* record);
int Applet_LeaveMapForLink(MViewerApp* app);

// ---- Browser operations of the start argument and device links ----

int Browser_LoadTopPage(MViewerApp* app, int mode, int keep);
int Browser_OpenUrlInMode(MViewerApp* app, const char* url, int mode);
int Browser_ShowStockPage(MViewerApp* app, const char* name, int report_miss, int show);

// ---- Stock-page download ----

// The download goes to this file and replaces STOCKPAGE_FILE only once it is whole and checked.
inline constexpr char STOCKPAGE_NEW_FILE[] = "stockpage.db.new";

int StockPage_StartUpdate(MViewerApp* app);
void StockPage_ShowUpdatingPage(MViewerApp* app);
int StockPage_WriteChunk(MViewerApp* app, const void* data, std::int32_t length, int create);
void StockPage_OnResponse(void* app);
void StockPage_OnTimeout(void* app);
int StockPage_Cancel(MViewerApp* app);
int StockPage_AbortIfPartial(MViewerApp* app);
