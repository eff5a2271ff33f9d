// Recording stand-ins of the page browser's operations, for the tests of the core alone.
#include <cstdio>
#include <string>

#include "nav/applet/core/external.h"
#include "nav/applet/core/tests/doubles.h"
#include "nav/env/helpers.h"

using coretest::key_text;
using coretest::record_call;

// Takes the place of the browser's operations with functions that pass their name, the text of
// selected arguments and a number to record_call, so a core test can see which operations were
// asked for and in what order. Those that return int hand back whatever record_call returns. Two
// also act beyond the record: Browser_EndRequest clears the running flag, and
// Browser_GetResourceUrl fills the caller's buffer.
int Browser_IsHistoryEmpty(MViewerApp*) { return static_cast<int>(record_call("Browser_IsHistoryEmpty", "", 1)); }
void Browser_ReshowPage(MViewerApp*) { record_call("Browser_ReshowPage", "", 0); }
int Browser_SaveViewerState(MViewerApp*) { return static_cast<int>(record_call("Browser_SaveViewerState", "", 1)); }
int Browser_StorePendingLink(MViewerApp*, const HtmlNotify* record) {
  // A null record and a null address are both recorded as empty text.
  return static_cast<int>(record_call("Browser_StorePendingLink", record && record->address ? record->address : "", 1));
}
int Browser_EndRequest(MViewerApp* app) {
  // The flag must drop here, since core code that tests requestRunning after ending a request
  // would otherwise still see it running.
  app->requestRunning = 0;
  return static_cast<int>(record_call("Browser_EndRequest", "", 0));
}
int Browser_LoadTopPage(MViewerApp*, int mode, int flag) {
  // Mode 2 with flag 0 is recorded as "2,0".
  return static_cast<int>(record_call("Browser_LoadTopPage", std::to_string(mode) + "," + std::to_string(flag), 1));
}
void StockPage_ShowUpdatingPage(MViewerApp*) { record_call("StockPage_ShowUpdatingPage", "", 0); }
int Applet_CreateWebChain(MViewerApp*) { return static_cast<int>(record_call("Applet_CreateWebChain", "", 1)); }
void Applet_ReleaseWebChain(MViewerApp*, int) { record_call("Applet_ReleaseWebChain", "", 0); }
int Browser_HandlePageEvent(MViewerApp*, std::uint16_t, std::uint16_t key, std::uintptr_t) {
  return static_cast<int>(record_call("Browser_HandlePageEvent", key_text(key), 1));
}
int Browser_GetResourceUrl(MViewerApp*, std::uint32_t id, char* out, int size) {
  // The address is the same for every id; only the record tells ids apart. The size check comes
  // before the cast, which would turn a negative size into a huge one.
  if (out && size > 0) Helper_strlcpy(out, "file://init.xml", static_cast<std::size_t>(size));
  return static_cast<int>(record_call("Browser_GetResourceUrl", std::to_string(id), 1));
}
void Browser_ClearHistory(MViewerApp*, int) { record_call("Browser_ClearHistory", "", 0); }
void Browser_FreeState(MViewerApp*) { record_call("Browser_FreeState", "", 0); }
int Browser_OnLinkEvent(MViewerApp*) { return static_cast<int>(record_call("Browser_OnLinkEvent", "", 1)); }
