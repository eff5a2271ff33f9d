// Dialogs: modal and modeless dialogs from templates, the dialog keys (tab order, default and
// cancel buttons, arrow keys in groups), dialog items, and message boxes.
#pragma once

#include "platform/api/types.h"

struct MSG;

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// A dialog template in memory: this header, then the menu, class and title fields (each 0, 0xFFFF
// and an ordinal, or a NUL-terminated text), with DS_SETFONT the point size and face, then each
// item at a 4-byte boundary: DLGITEMTEMPLATE, class and title fields and a creation data count.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
};
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
using LPCDLGTEMPLATE = const DLGTEMPLATE*;

inline constexpr const char16_t* WC_DIALOG = u"Dialog";

constexpr DWORD DS_ABSALIGN = 0x01;
constexpr DWORD DS_SYSMODAL = 0x02;
constexpr DWORD DS_3DLOOK = 0x04;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_NOIDLEMSG = 0x100;
constexpr DWORD DS_SETFOREGROUND = 0x200;
constexpr DWORD DS_CONTROL = 0x400;
constexpr DWORD DS_CENTER = 0x800;
constexpr DWORD DS_NOFAILCREATE = 0x10;

// Window longs of a dialog.
constexpr int DWL_MSGRESULT = 0;
constexpr int DWL_DLGPROC = 4;
constexpr int DWL_USER = 8;
constexpr int DLGWINDOWEXTRA = 12;

constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT DM_GETDEFID = 0x0400;
constexpr UINT DM_SETDEFID = 0x0401;
constexpr WORD DC_HASDEFID = 0x534B;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// ---- Dialogs ----

// Runs the dialog modally: the owner is disabled, and a message loop dispatches every window of
// the thread (a timer of the main window keeps firing) until EndDialog; answers its result, or
// -1 when the dialog could not be made. A WM_QUIT ends the loop and is posted again.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param);
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p, LPARAM l) { return DialogBoxParamW(i, n, o, p, l); }
inline INT_PTR DialogBoxW(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p) { return DialogBoxParamW(i, n, o, p, 0); }
inline INT_PTR DialogBox(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p) { return DialogBoxParamW(i, n, o, p, 0); }
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND owner, DLGPROC procedure, LPARAM param);
inline INT_PTR DialogBoxIndirectParam(HINSTANCE i, LPCDLGTEMPLATE t, HWND o, DLGPROC p, LPARAM l) {
  return DialogBoxIndirectParamW(i, t, o, p, l);
}
// A modeless dialog: shown when its template has WS_VISIBLE; the program's loop passes its
// messages to IsDialogMessage.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM param);
inline HWND CreateDialogParam(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p, LPARAM l) { return CreateDialogParamW(i, n, o, p, l); }
inline HWND CreateDialogW(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p) { return CreateDialogParamW(i, n, o, p, 0); }
inline HWND CreateDialog(HINSTANCE i, LPCWSTR n, HWND o, DLGPROC p) { return CreateDialogParamW(i, n, o, p, 0); }
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATE dialog, HWND owner, DLGPROC procedure, LPARAM param);
inline HWND CreateDialogIndirectParam(HINSTANCE i, LPCDLGTEMPLATE t, HWND o, DLGPROC p, LPARAM l) {
  return CreateDialogIndirectParamW(i, t, o, p, l);
}
// Ends a modal dialog with `result` (it is hidden at once and destroyed when its loop ends);
// a modeless dialog is only hidden.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT DefDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DefDlgProcW(d, m, w, l); }

// Handles the dialog keys of a message for the dialog (Tab, arrows, Enter, Escape), else
// dispatches it; FALSE when the message is not for the dialog or its controls.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND d, MSG* m) { return IsDialogMessageW(d, m); }
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Dialog units of the dialog's font into pixels.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
LONG GetDialogBaseUnits();

// ---- Dialog items ----

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT SendDlgItemMessage(HWND d, int i, UINT m, WPARAM w, LPARAM l) { return SendDlgItemMessageW(d, i, m, w, l); }
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
inline BOOL SetDlgItemText(HWND d, int i, LPCWSTR t) { return SetDlgItemTextW(d, i, t); }
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int units);
inline UINT GetDlgItemText(HWND d, int i, LPWSTR b, int u) { return GetDlgItemTextW(d, i, b, u); }
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// ---- Message boxes ----

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK = 0x0F00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Shows the message as a modal dialog over the owner (which may be null) and answers the id of
// the button pressed (IDOK ...), or 0 when it could not be shown. Each message shown goes to
// the device journal ("message_box": owner, text, caption, buttons).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
inline int MessageBox(HWND o, LPCWSTR t, LPCWSTR c, UINT f) { return MessageBoxW(o, t, c, f); }
