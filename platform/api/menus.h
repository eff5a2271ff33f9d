// Menus: pop-up menus made by the program or loaded from resources, shown with
// TrackPopupMenuEx (the soft-key bar shows a button's sub-menu the same way).
#pragma once

#include "platform/api/types.h"

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_CENTERALIGN = 0x0004;
constexpr UINT TPM_RIGHTALIGN = 0x0008;
constexpr UINT TPM_TOPALIGN = 0x0000;
constexpr UINT TPM_VCENTERALIGN = 0x0010;
constexpr UINT TPM_BOTTOMALIGN = 0x0020;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

// Set/GetMenuItemInfo: the fMask bits say which fields count.
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_TYPE = 0x0010;
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
constexpr UINT MFS_ENABLED = 0x0000;
constexpr UINT MFS_GRAYED = 0x0003;
constexpr UINT MFS_DISABLED = MFS_GRAYED;
constexpr UINT MFS_UNCHECKED = 0x0000;
constexpr UINT MFS_CHECKED = 0x0008;

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;       // MIIM_ bits
  UINT fType;       // MFT_ value (MIIM_TYPE)
  UINT fState;      // MFS_ bits (MIIM_STATE)
  UINT wID;         // MIIM_ID
  HMENU hSubMenu;   // MIIM_SUBMENU
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  DWORD_PTR dwItemData;
  LPWSTR dwTypeData;  // MIIM_TYPE with MFT_STRING: the text
  UINT cch;           // on reading: the buffer's size in characters; answered: the text's length
};
using MENUITEMINFO = MENUITEMINFOW;
using LPMENUITEMINFOW = MENUITEMINFOW*;

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
// The menu resource of the module: its items, pop-ups with their own items.
HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenu(HINSTANCE i, LPCWSTR n) { return LoadMenuW(i, n); }
// MF_POPUP items take the sub-menu in place of the id.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCWSTR text);
inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR i, LPCWSTR t) { return AppendMenuW(m, f, i, t); }
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCWSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
// The previous state (MF_GRAYED | MF_DISABLED), or -1 when there is no such item. By command,
// items of sub-menus count too.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int units, UINT flags);
// `item` is a command, or with `by_position` a position of `menu` itself. FALSE when there is no
// such item or the record is not whole (cbSize too small).
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOW* info);
inline BOOL SetMenuItemInfo(HMENU m, UINT i, BOOL p, const MENUITEMINFOW* info) { return SetMenuItemInfoW(m, i, p, info); }
inline BOOL GetMenuItemInfo(HMENU m, UINT i, BOOL p, MENUITEMINFOW* info) { return GetMenuItemInfoW(m, i, p, info); }
// Shows the menu at (x, y) in screen coordinates and runs it. First the window gets
// WM_INITMENUPOPUP (wParam the menu, lParam its position: 0 here) and may change the items;
// then they are measured and drawn, checked ones with their mark, greyed ones grey. Up and Down
// move over the items that can be chosen, Enter or a tap chooses, Escape or a tap outside closes
// it. An item with a sub-menu opens it beside itself on Right, Enter or a tap (WM_INITMENUPOPUP
// again, lParam the item's position); Left or Escape closes the sub-menu. The chosen command
// goes to the window as WM_COMMAND, or is the result with TPM_RETURNCMD (0: nothing chosen).
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND window, TPMPARAMS* params);
inline BOOL TrackPopupMenu(HMENU m, UINT f, int x, int y, int, HWND w, const RECT*) {
  return TrackPopupMenuEx(m, f, x, y, w, nullptr);
}
