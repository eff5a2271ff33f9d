// The today screen's item interface: the record an item library's entry point (ordinal 240,
// "InitializeCustomItem") gets, the messages the screen sends its item windows and the requests
// item windows send the screen (their parent).
#pragma once

#include "platform/api/types.h"
#include "platform/api/user.h"

// One row of the today screen, as the screen hands it to the item's library.
struct TODAYLISTITEM {
  WCHAR szName[32];
  DWORD tlit;            // the kind of item; 4 for a library item
  DWORD dwOrder;         // its place on the screen, from 0
  DWORD cyp;             // its height in pixels; the item sets it when asked to refresh
  BOOL fEnabled;
  BOOL fOptions;         // whether it has an options dialog (ordinal 241)
  DWORD grfFlags;
  WCHAR szDLLPath[MAX_PATH];
  HINSTANCE hinstDLL;
  HWND hwndCustom;       // the item's window
  BOOL fSizeOnDraw;
  BYTE* prgbCachedData;
  DWORD cbCachedData;
};
using PTODAYLISTITEM = TODAYLISTITEM*;

constexpr DWORD tlitCustom = 4;

// The item library's entry points, by ordinal.
using PFNCUSTOMINITIALIZEITEM = HWND (*)(TODAYLISTITEM* item, HWND parent);
constexpr WORD kOrdinalInitializeCustomItem = 240;
constexpr WORD kOrdinalCustomItemOptionsDlgProc = 241;

// Screen to item. QUERYREFRESHCACHE: wParam the TODAYLISTITEM; the item sets cyp and answers
// TRUE when its height or content changed. USERNAVIGATION: wParam the arrow key. ACTION: the
// Enter key on the selected item.
constexpr UINT WM_TODAYCUSTOM_CLEARCACHE = WM_USER + 242;
constexpr UINT WM_TODAYCUSTOM_QUERYREFRESHCACHE = WM_USER + 243;
constexpr UINT WM_TODAYCUSTOM_RECEIVEDSELECTION = WM_USER + 244;
constexpr UINT WM_TODAYCUSTOM_LOSTSELECTION = WM_USER + 245;
constexpr UINT WM_TODAYCUSTOM_USERNAVIGATION = WM_USER + 246;
constexpr UINT WM_TODAYCUSTOM_ACTION = WM_USER + 247;
static_assert(WM_TODAYCUSTOM_QUERYREFRESHCACHE == 1267 && WM_TODAYCUSTOM_ACTION == 1271);

// Item to screen (sent to the item window's parent). GETCOLOR: wParam a TODAYCOLOR_ value, the
// answer the COLORREF of the screen's scheme. DRAWWATERMARK: lParam a TODAYDRAWWATERMARKINFO; the
// part of the watermark behind `hwnd` (rc in its client coordinates) is drawn into `hdc`.
// TOOKSELECTION: the item (wParam 0, lParam its window) takes the selection.
constexpr UINT TODAYM_GETCOLOR = WM_USER + 100;
constexpr UINT TODAYM_TOOKSELECTION = WM_USER + 101;
constexpr UINT TODAYM_DRAWWATERMARK = WM_USER + 102;

constexpr DWORD TODAYCOLOR_TEXT = 0x10000004;
constexpr DWORD TODAYCOLOR_HIGHLIGHT = 0x10000022;
constexpr DWORD TODAYCOLOR_HIGHLIGHTEDTEXT = 0x10000023;

struct TODAYDRAWWATERMARKINFO {
  HDC hdc;
  RECT rc;
  HWND hwnd;
};

namespace platform {
// The window class of the today screen's window; while it runs it is the device's desktop
// window (GetDesktopWindow answers it in every program).
inline constexpr char16_t kTodayScreenClass[] = u"TodayScreen";
}  // namespace platform
