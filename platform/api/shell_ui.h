// The phone shell's pieces that programs call: the soft-key menu bar, full-screen dialogs and
// their Done button, the input panel, and the activation and setting-change helpers.
#pragma once

#include "platform/api/hresult.h"
#include "platform/api/types.h"
#include "platform/api/user.h"

// ---- Soft-key menu bar ----

// The record is 36 bytes where pointers are 32-bit; cbSize may be 36 or the size here.
struct SHMENUBARINFO {
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;  // a soft-key bar resource, or with SHCMBF_HMENU a menu resource
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;  // out: the bar
  COLORREF clrBk;
};
using PSHMENUBARINFO = SHMENUBARINFO*;

constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
constexpr DWORD SHCMBF_HIDDEN = 0x0002;
constexpr DWORD SHCMBF_HIDESIPBUTTON = 0x0004;
constexpr DWORD SHCMBF_COLORBK = 0x0008;
constexpr DWORD SHCMBF_HMENU = 0x0010;

// Messages to the bar. SHCMBM_GETSUBMENU: lParam a button's command, answers its sub-menu.
// SHCMBM_OVERRIDEKEY: wParam a key (VK_TBACK), lParam MAKELPARAM(mask, values) of SHMBOF_ bits:
// NODEFAULT keeps the key from its usual work, NOTIFY sends it to the bar's owner as WM_HOTKEY
// (lParam MAKELPARAM(modifiers, key), MOD_KEYUP on release).
constexpr UINT SHCMBM_SETSUBMENU = 0x0590;
constexpr UINT SHCMBM_GETSUBMENU = 0x0591;
constexpr UINT SHCMBM_GETMENU = 0x0592;
constexpr UINT SHCMBM_OVERRIDEKEY = 0x0593;
constexpr DWORD SHMBOF_NODEFAULT = 0x0001;
constexpr DWORD SHMBOF_NOTIFY = 0x0002;
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr UINT MOD_SHIFT = 0x0004;
constexpr UINT MOD_KEYUP = 0x1000;

// The bar's buttons as tool-bar buttons: wParam a command (or an index with TBIF_BYINDEX).
constexpr UINT TB_ENABLEBUTTON = 0x0401;
constexpr UINT TB_HIDEBUTTON = 0x0404;
constexpr UINT TB_ISBUTTONENABLED = 0x0409;
constexpr UINT TB_BUTTONCOUNT = 0x0418;
constexpr UINT TB_GETBUTTONINFOW = 0x043F;
constexpr UINT TB_SETBUTTONINFOW = 0x0440;
constexpr UINT TB_GETBUTTONINFO = TB_GETBUTTONINFOW;
constexpr UINT TB_SETBUTTONINFO = TB_SETBUTTONINFOW;

// 32 bytes where pointers are 32-bit; cbSize may be 32 or the size here.
struct TBBUTTONINFOW {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
};
using TBBUTTONINFO = TBBUTTONINFOW;
using LPTBBUTTONINFOW = TBBUTTONINFOW*;

constexpr DWORD TBIF_IMAGE = 0x0001;
constexpr DWORD TBIF_TEXT = 0x0002;
constexpr DWORD TBIF_STATE = 0x0004;
constexpr DWORD TBIF_STYLE = 0x0008;
constexpr DWORD TBIF_LPARAM = 0x0010;
constexpr DWORD TBIF_COMMAND = 0x0020;
constexpr DWORD TBIF_SIZE = 0x0040;
constexpr DWORD TBIF_BYINDEX = 0x80000000;
constexpr BYTE TBSTATE_CHECKED = 0x01;
constexpr BYTE TBSTATE_PRESSED = 0x02;
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTATE_HIDDEN = 0x08;
constexpr BYTE BTNS_BUTTON = 0x00;
constexpr BYTE BTNS_AUTOSIZE = 0x10;
constexpr BYTE TBSTYLE_AUTOSIZE = BTNS_AUTOSIZE;

// Makes the bar and shows it along the bottom of the screen, owned by the parent; FALSE with
// hwndMB null when the resource cannot be found.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
// The bar of a window, or null.
HWND SHFindMenuBar(HWND window);
// Enables or greys a soft key of the bar, named by its command or by its index; S_OK, or
// E_INVALIDARG when the bar has no such key.
HRESULT SHEnableSoftkey(HWND bar, UINT id, BOOL by_index, BOOL enable);

// ---- Dialogs ----

struct SHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
};
using PSHINITDLGINFO = SHINITDLGINFO*;
constexpr DWORD SHIDIM_FLAGS = 0x0001;
constexpr DWORD SHIDIF_DONEBUTTON = 0x0001;
constexpr DWORD SHIDIF_SIZEDLG = 0x0002;
constexpr DWORD SHIDIF_SIZEDLGFULLSCREEN = 0x0004;
constexpr DWORD SHIDIF_SIPDOWN = 0x0008;
constexpr DWORD SHIDIF_FULLSCREENNOMENUBAR = 0x0010;
constexpr DWORD SHIDIF_EMPTYMENU = 0x0020;

// Sizes the dialog to the screen below the title strip (SIZEDLGFULLSCREEN, FULLSCREENNOMENUBAR)
// or to the area above the menu bar and the input panel (SIZEDLG), gives it the Done button,
// puts the input panel down, or gives it an empty menu bar.
BOOL SHInitDialog(PSHINITDLGINFO info);
// The shell's extra controls exist in every program; this only answers TRUE.
BOOL SHInitExtraControls();

constexpr DWORD SHDB_SHOW = 0x0001;
constexpr DWORD SHDB_HIDE = 0x0002;
constexpr DWORD SHDB_SHOWCANCEL = 0x0004;
// The Done button of a window's title: pressing it sends WM_COMMAND IDOK (IDCANCEL for the
// cancel form).
BOOL SHDoneButton(HWND window, DWORD state);

// ---- Input panel ----

enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED, SIP_INPUTDIALOG };
constexpr DWORD SIPF_OFF = 0x0000;
constexpr DWORD SIPF_ON = 0x0001;
constexpr UINT SPI_SETSIPINFO = 224;
constexpr WPARAM SETTINGCHANGE_RESET = 0x3002;

// Raises or lowers the input panel; every top-level window then gets WM_SETTINGCHANGE with
// SPI_SETSIPINFO.
BOOL SHSipPreference(HWND window, SIPSTATE state);
BOOL SipShowIM(DWORD flags);

// ---- Activation and setting changes ----

// 12 bytes where pointers are 32-bit; cbSize may be 12 or the size here.
struct SHACTIVATEINFO {
  DWORD cbSize;
  HWND hwndLastFocus;
  UINT flags;  // SHAIF_ bits below
};
using PSHACTIVATEINFO = SHACTIVATEINFO*;
constexpr UINT SHAIF_SIPUP = 0x1;
constexpr UINT SHAIF_SIPONDEACTIVATION = 0x2;
constexpr UINT SHAIF_ACTIVE = 0x4;
constexpr DWORD SHA_INPUTDIALOG = 0x0001;

// On deactivation remembers the input panel and the focus; on activation brings both back.
BOOL SHHandleWMActivate(HWND window, WPARAM wparam, LPARAM lparam, PSHACTIVATEINFO info, DWORD flags);
// After an input-panel change an active full-screen window is sized to the area above it.
BOOL SHHandleWMSettingChange(HWND window, WPARAM wparam, LPARAM lparam, PSHACTIVATEINFO info);
// Hands the Back key of WM_HOTKEY to the focus window as VK_BACK, which deletes a character.
void SHSendBackToFocusWindow(UINT message, WPARAM wparam, LPARAM lparam);

// The shell's user-interface metrics: the size of its text font in points, in pixels of the
// screen, or as a percentage of the normal size. `buffer` receives a DWORD; with a null buffer or
// one smaller than a DWORD, `required` gets the size and the answer is E_INVALIDARG (null buffer:
// S_OK). Unknown metrics: E_INVALIDARG.
enum SHUIMETRIC : DWORD {
  SHUIM_INVALID = 0,
  SHUIM_FONTSIZE_POINT = 1,
  SHUIM_FONTSIZE_PIXEL = 2,
  SHUIM_FONTSIZE_PERCENTAGE = 3,
};
HRESULT SHGetUIMetrics(SHUIMETRIC metric, PVOID buffer, DWORD size, DWORD* required);
