// The windowing interface as programs see it: windows, messages, input, timers, cursors and
// the input method.
//
// Message numbers, styles, virtual keys and error codes keep the phone's values. WPARAM,
// LPARAM and window longs are pointer-sized, so pointers travel in them unchanged.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/geometry.h"
#include "platform/api/intresource.h"
#include "platform/api/sync.h"
#include "platform/api/show_commands.h"
#include "platform/api/types.h"
#include "platform/api/buttons.h"

PLATFORM_DECLARE_HANDLE(HIMC);

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD tick);

// ---- Resource and parameter packing ----

inline LPWSTR MAKEINTATOM(ATOM atom) { return MAKEINTRESOURCEW(atom); }
// MAKELONG yields an unsigned 32-bit value, so the widening fills the upper half with zeros:
// MAKELPARAM(0xFFFF, 0xFFFF) is 0xFFFFFFFF, not -1. Compare packed values with that in mind.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }
constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) { return static_cast<LRESULT>(MAKELONG(lo, hi)); }
// Signed coordinates packed into the low and high words of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lp))); }
// The cast to SHORT restores the sign. A y of -5 travels as 0xFFFB; without the cast it would read
// as 65531, which matters when the pointer is above the client area during capture.
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lp))); }

// ---- Records ----

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Bytes reserved in each window of the class, reached through non-negative indexes of
  // GetWindowLongW and SetWindowLongW. Those functions move LONG_PTR values, so a slot for a
  // pointer needs 8 bytes, not the 4 of a 32-bit long.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};
using WNDCLASS = WNDCLASSW;

// WM_COPYDATA's lParam: the receiver gets its own copy of the data for the length of the call.
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  // Bytes, not characters: a three-letter UTF-16 text with its terminator is 8. Since the
  // receiver's copy lasts only for the call, it must duplicate whatever it wants to keep.
  DWORD cbData;
  PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// GetMessageW or PeekMessageW fills this, and the loop hands the same record to TranslateMessage
// and DispatchMessageW. Messages from PostThreadMessageW carry a null hwnd, so there is no window
// to dispatch them to and the loop must handle them itself.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// What WM_CREATE and WM_NCCREATE point at with lParam. Size and position stand in the reverse
// order of CreateWindowExW's arguments (cy, cx, y, x), so read or fill them by name.
struct CREATESTRUCTW {
  // The last argument of CreateWindowExW, passed through untouched. A window procedure typically
  // takes its object pointer from here and stores it under GWL_USERDATA for later messages.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  // Signed, unlike the DWORD style given to CreateWindowExW, so a style with WS_POPUP (bit 31)
  // reads as a negative number. Cast to DWORD before comparing.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

// BeginPaint fills it and EndPaint needs the same record back, so keep it unchanged between the
// two calls.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// Travels with WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED. In the first, the window may still
// alter the fields before they take effect. x, y, cx and cy count only when `flags` lacks
// SWP_NOMOVE and SWP_NOSIZE respectively.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;

// ---- Window messages ----

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
// Same number as WM_SETTINGCHANGE, so one switch can't have a case for both.
constexpr UINT WM_WININICHANGE = 0x001A;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
// WM_MEASUREITEM's lParam: the parent fills in itemHeight (and itemWidth) and answers TRUE.
struct MEASUREITEMSTRUCT {
  UINT CtlType;  // ODT_ value
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;
constexpr UINT ODT_MENU = 1;
constexpr UINT ODT_LISTBOX = 2;
constexpr UINT ODT_COMBOBOX = 3;
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODT_LISTVIEW = 102;
constexpr UINT WM_DELETEITEM = 0x002D;
constexpr UINT WM_VKEYTOITEM = 0x002E;
constexpr UINT WM_CHARTOITEM = 0x002F;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_COMPAREITEM = 0x0039;
constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_POWER = 0x0048;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
// The header every WM_NOTIFY record starts with (lParam points at it).
struct NMHDR {
  // Because this header is the first member of each notification record, a handler can read lParam
  // as NMHDR*, check `code`, and only then cast to the fuller record that code implies.
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;
constexpr UINT WM_HELP = 0x0053;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_STYLECHANGING = 0x007C;
constexpr UINT WM_STYLECHANGED = 0x007D;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCCALCSIZE = 0x0083;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
// Bounds for the filter arguments of GetMessageW and PeekMessageW: 0x0100 to 0x0108 takes in the
// key and character messages, but not the WM_IME_ composition messages, which start at 0x010D.
constexpr UINT WM_KEYFIRST = 0x0100;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_SYSDEADCHAR = 0x0107;
constexpr UINT WM_KEYLAST = 0x0108;
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_IME_COMPOSITION = 0x010F;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_ENTERIDLE = 0x0121;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// With WM_MOUSELAST this bounds the range 0x0200 to 0x0209: moves and the three buttons.
// WM_CAPTURECHANGED (0x0215) lies outside, so a range test for mouse input doesn't see it.
constexpr UINT WM_MOUSEFIRST = 0x0200;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSELAST = 0x0209;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_ENTERMENULOOP = 0x0211;
constexpr UINT WM_EXITMENULOOP = 0x0212;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_IME_SETCONTEXT = 0x0281;
constexpr UINT WM_IME_NOTIFY = 0x0282;
constexpr UINT WM_CUT = 0x0300;
constexpr UINT WM_COPY = 0x0301;
constexpr UINT WM_PASTE = 0x0302;
constexpr UINT WM_CLEAR = 0x0303;
constexpr UINT WM_UNDO = 0x0304;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_PRINTCLIENT = 0x0318;
constexpr UINT WM_HIBERNATE = 0x03FF;
// Numbers from here up to WM_APP are private to a window class, so the same number may mean
// different things to different windows. The control or screen that receives one decides its
// meaning; don't broadcast them.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// WM_ACTIVATE
constexpr WORD WA_INACTIVE = 0;
// WORD because the state is only the low word of WM_ACTIVATE's wParam; the high word tells whether
// the window is minimized. Compare with LOWORD(wParam), not with the whole value.
constexpr WORD WA_ACTIVE = 1;
constexpr WORD WA_CLICKACTIVE = 2;
// WM_SIZE
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// Mouse message key flags (wParam)
constexpr WPARAM MK_LBUTTON = 0x0001;
// Independent bits, so test with &: a drag with the left button and Shift held arrives as 0x0005,
// which equals neither flag.
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;

// ---- Styles ----

constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. A plain border makes (style & WS_CAPTION) non-zero, so a test
// for a caption must compare the masked value with WS_CAPTION itself.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. On a child control the
// bits steer dialog keyboard navigation; on a window with a caption they ask for the boxes.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Comes to 0x00CF0000. WS_OVERLAPPED adds nothing, being zero, so it can't be detected with a
// mask; a window is overlapped when it has neither WS_POPUP nor WS_CHILD.
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Comes to 0x80880000. Only the border half of WS_CAPTION is set, so there is no title bar unless
// the caller adds WS_CAPTION.
constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;
// The same bit value as WS_POPUP. Extended styles belong in CreateWindowExW's ex_style or under
// GWL_EXSTYLE; put in the ordinary style by mistake, this one would ask for a popup.
constexpr DWORD WS_EX_CAPTIONOKBTN = 0x80000000;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_NOCLOSE = 0x0200;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// The smallest int, used as a marker and not as a coordinate. Check for it before doing
// arithmetic: subtracting even 1 from it overflows.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ---- Window placement, relations and longs ----


constexpr UINT SWP_NOSIZE = 0x0001;
// Most of these flags switch something off, so flags of 0 move, resize, reorder and activate the
// window at once. SWP_NOSIZE | SWP_NOMOVE (0x0003) leaves the order and activation to change, and
// the coordinates passed are then ignored.
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
constexpr UINT SWP_NOCOPYBITS = 0x0100;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;

// A null handle, the same value as HWND_DESKTOP. It means "top of the order" only as
// SetWindowPos's insert_after; the four HWND_ values up to HWND_NOTOPMOST are positions, not
// windows.
inline HWND const HWND_TOP = reinterpret_cast<HWND>(static_cast<intptr_t>(0));
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(static_cast<intptr_t>(1));
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
// 0xFFFF with zeros above it, so it differs from HWND_TOPMOST, whose 64 bits are all set. As the
// target of a post or send it addresses the top-level windows, not their children.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF));
inline HWND const HWND_DESKTOP = nullptr;

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
// The owner is a different relation from the parent: a popup or dialog is owned by a window
// without being its child.
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// The system's own slots have negative indexes, which leaves 0 and up for the cbWndExtra bytes of
// the class.
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
// The GWLP_ names equal the GWL_ ones because window longs are already pointer-sized here; either
// spelling reaches the same slot without loss.
constexpr int GWLP_WNDPROC = GWL_WNDPROC;
constexpr int GWLP_HINSTANCE = GWL_HINSTANCE;
constexpr int GWLP_HWNDPARENT = GWL_HWNDPARENT;
constexpr int GWLP_ID = GWL_ID;
constexpr int GWLP_USERDATA = GWL_USERDATA;

// ---- Queues, waits and sends ----

constexpr UINT PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is 0, so a PeekMessageW call without this flag leaves the message queued, and a loop
// that keeps peeking that way finds the same one again.
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEMOVE = 0x0002;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr DWORD QS_INPUT = QS_MOUSE | QS_KEY;
// Comes to 0x3F and leaves out QS_SENDMESSAGE; QS_ALLINPUT, 0x7F, adds it. Pick QS_ALLINPUT for a
// wait that should also wake for messages sent by other threads.
constexpr DWORD QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT;
constexpr DWORD QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

constexpr DWORD MWMO_WAITALL = 0x0001;
constexpr DWORD MWMO_ALERTABLE = 0x0002;
// Without it, MsgWaitForMultipleObjectsEx wakes only for input that is new since the queue was
// last examined. A message already seen by a peek but left in the queue would then not end the
// wait.
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;

// ---- Painting ----

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
// RDW_VALIDATE, RDW_NOINTERNALPAINT and RDW_NOERASE undo what RDW_INVALIDATE, RDW_INTERNALPAINT
// and RDW_ERASE ask for, so don't combine the two of a pair. RDW_ERASE has effect only together
// with RDW_INVALIDATE.
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

// ---- Virtual keys ----

constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_CANCEL = 0x03;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_CLEAR = 0x0C;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SELECT = 0x29;
constexpr UINT VK_PRINT = 0x2A;
constexpr UINT VK_EXECUTE = 0x2B;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_HELP = 0x2F;
// '0'..'9' and 'A'..'Z' are their ASCII codes.
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_APPS = 0x5D;
constexpr UINT VK_NUMPAD0 = 0x60;
// The keypad digits are contiguous, so digit n is VK_NUMPAD0 + n: 5 is 0x65. The main row's 5 is
// its ASCII code, 0x35, so code that accepts digits must check both ranges.
constexpr UINT VK_NUMPAD9 = 0x69;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SEPARATOR = 0x6C;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F2 = 0x71;
constexpr UINT VK_F3 = 0x72;
constexpr UINT VK_F4 = 0x73;
constexpr UINT VK_F5 = 0x74;
constexpr UINT VK_F6 = 0x75;
constexpr UINT VK_F7 = 0x76;
constexpr UINT VK_F8 = 0x77;
constexpr UINT VK_F9 = 0x78;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F11 = 0x7A;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_F13 = 0x7C;
constexpr UINT VK_F14 = 0x7D;
constexpr UINT VK_F15 = 0x7E;
constexpr UINT VK_F16 = 0x7F;
constexpr UINT VK_F17 = 0x80;
constexpr UINT VK_F18 = 0x81;
constexpr UINT VK_F19 = 0x82;
constexpr UINT VK_F20 = 0x83;
constexpr UINT VK_F21 = 0x84;
constexpr UINT VK_F22 = 0x85;
constexpr UINT VK_F23 = 0x86;
// The function keys run without a gap from 0x70, so key n is VK_F1 + n - 1: for 24 that is 0x70 +
// 23 = 0x87.
constexpr UINT VK_F24 = 0x87;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;
// Codes that tell left from right, for GetKeyState and GetAsyncKeyState. Key messages carry the
// plain VK_SHIFT, VK_CONTROL and VK_MENU in wParam.
constexpr UINT VK_LSHIFT = 0xA0;
constexpr UINT VK_RSHIFT = 0xA1;
constexpr UINT VK_LCONTROL = 0xA2;
constexpr UINT VK_RCONTROL = 0xA3;
constexpr UINT VK_LMENU = 0xA4;
constexpr UINT VK_RMENU = 0xA5;
constexpr UINT VK_APP1 = 0xC1;
constexpr UINT VK_APP2 = 0xC2;
constexpr UINT VK_APP3 = 0xC3;
constexpr UINT VK_APP4 = 0xC4;
constexpr UINT VK_APP5 = 0xC5;
constexpr UINT VK_APP6 = 0xC6;
// The phone's keypad names for the keys above.
constexpr UINT VK_TSOFT1 = VK_F1;
// Each keypad name is an alias, so a switch can't list both it and its key. A handler for F1 to F4
// therefore also answers the soft, talk and end keys, and so does an accelerator table using those
// codes.
constexpr UINT VK_TSOFT2 = VK_F2;
constexpr UINT VK_TTALK = VK_F3;
constexpr UINT VK_TEND = VK_F4;
constexpr UINT VK_TVOLUMEUP = VK_F6;
constexpr UINT VK_TVOLUMEDOWN = VK_F7;
// Star and pound are F8 and F9 as key codes, not the ASCII codes of their characters. Code that
// wants the typed character should look at WM_CHAR instead.
constexpr UINT VK_TSTAR = VK_F8;
constexpr UINT VK_TPOUND = VK_F9;
constexpr UINT VK_TRECORD = VK_F10;
// The home key is the left Windows key, not VK_HOME, which moves to the start of a line or list.
constexpr UINT VK_THOME = VK_LWIN;
// Back is Escape (0x1B), not VK_BACK (0x08), which is backspace. Confusing the two would make a
// dialog close where a character should be erased, or the reverse.
constexpr UINT VK_TBACK = VK_ESCAPE;
constexpr UINT VK_TACTION = VK_RETURN;
constexpr UINT VK_TUP = VK_UP;
constexpr UINT VK_TDOWN = VK_DOWN;
constexpr UINT VK_TLEFT = VK_LEFT;
constexpr UINT VK_TRIGHT = VK_RIGHT;
// A rocker or a d-pad reports which one moved right after the arrow key (same codes as F20, F21).
constexpr UINT VK_ROCKER = 0x83;
// Also the code of F21, as VK_ROCKER is that of F20. It follows an arrow key to name its source,
// so don't treat it as a movement of its own.
constexpr UINT VK_DPAD = 0x84;

// ---- Cursors ----

inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
// These names are small integers carried in a pointer, not addresses of text; reading them as
// strings would fault. They go to LoadCursorW with a null instance, since they name system cursors
// rather than a program's resources.
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_CROSS = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDC_UPARROW = MAKEINTRESOURCEW(32516);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR const IDC_NO = MAKEINTRESOURCEW(32648);
inline LPCWSTR const IDC_APPSTARTING = MAKEINTRESOURCEW(32650);
inline LPCWSTR const IDC_HELP = MAKEINTRESOURCEW(32651);

// ---- Input method ----

constexpr DWORD IME_CMODE_ALPHANUMERIC = 0x0000;
// A bit, whereas IME_CMODE_ALPHANUMERIC is 0 and so means that this bit is absent. The modes
// combine: full-width katakana is NATIVE | KATAKANA | FULLSHAPE, 0x000B.
constexpr DWORD IME_CMODE_NATIVE = 0x0001;
constexpr DWORD IME_CMODE_KATAKANA = 0x0002;
constexpr DWORD IME_CMODE_FULLSHAPE = 0x0008;
constexpr DWORD IME_CMODE_ROMAN = 0x0010;
constexpr DWORD IME_CMODE_CHARCODE = 0x0020;
constexpr DWORD IME_CMODE_HANJACONVERT = 0x0040;
constexpr DWORD IME_CMODE_SOFTKBD = 0x0080;
constexpr DWORD IME_CMODE_NOCONVERSION = 0x0100;
constexpr DWORD IME_SMODE_NONE = 0x0000;
constexpr DWORD IME_SMODE_PLAURALCLAUSE = 0x0001;
constexpr DWORD IME_SMODE_SINGLECONVERT = 0x0002;
constexpr DWORD IME_SMODE_AUTOMATIC = 0x0004;
constexpr DWORD IME_SMODE_PHRASEPREDICT = 0x0008;

// ---- System metrics ----

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;

// ---- Window classes ----

ATOM RegisterClassW(const WNDCLASSW* window_class);
// The names without W are inline functions, not macros, so a program's own member called
// RegisterClass or GetMessage keeps its name. Each passes its arguments straight on, so behaviour
// is defined by the W function alone.
inline ATOM RegisterClass(const WNDCLASSW* c) { return RegisterClassW(c); }
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);
inline BOOL UnregisterClass(LPCWSTR n, HINSTANCE i) { return UnregisterClassW(n, i); }
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR class_name, WNDCLASSW* out);
inline BOOL GetClassInfo(HINSTANCE i, LPCWSTR n, WNDCLASSW* o) { return GetClassInfoW(i, n, o); }
// `units` counts UTF-16 units, not bytes. For a WCHAR[32] pass 32; sizeof would give 64 and allow
// a write past the end. The same goes for GetWindowTextW.
int GetClassNameW(HWND window, LPWSTR buffer, int units);
inline int GetClassName(HWND w, LPWSTR b, int u) { return GetClassNameW(w, b, u); }

// ---- Window management ----

HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu_or_id, HINSTANCE instance, LPVOID create_param);
// For a child window the menu argument carries the control's id, cast to HMENU. GetDlgItem later
// finds the child by that id, and WM_COMMAND reports it, so ids should be unique among siblings.
inline HWND CreateWindowEx(DWORD e, LPCWSTR c, LPCWSTR t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m,
                           HINSTANCE i, LPVOID cp) {
  return CreateWindowExW(e, c, t, s, x, y, w, h, p, m, i, cp);
}
inline HWND CreateWindowW(LPCWSTR c, LPCWSTR t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m, HINSTANCE i,
                          LPVOID cp) {
  return CreateWindowExW(0, c, t, s, x, y, w, h, p, m, i, cp);
}
inline HWND CreateWindow(LPCWSTR c, LPCWSTR t, DWORD s, int x, int y, int w, int h, HWND p, HMENU m, HINSTANCE i,
                         LPVOID cp) {
  return CreateWindowExW(0, c, t, s, x, y, w, h, p, m, i, cp);
}
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL ShowWindow(HWND window, int command);
// Takes a width and height, not a right and bottom edge. From a RECT of 10, 20, 110, 70, pass x
// 10, y 20, width 100 and height 50.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height, UINT flags);
BOOL BringWindowToTop(HWND window);
BOOL GetWindowRect(HWND window, LPRECT rect);
// In client coordinates, so left and top are 0 and right and bottom are the size. GetWindowRect
// answers in screen coordinates and includes the frame; convert before mixing the two.
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// A null window on either side stands for the screen. A RECT can be converted in one call by
// passing it as two points with a count of 2.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);

BOOL SetWindowTextW(HWND window, LPCWSTR text);
inline BOOL SetWindowText(HWND w, LPCWSTR t) { return SetWindowTextW(w, t); }
int GetWindowTextW(HWND window, LPWSTR buffer, int units);
inline int GetWindowText(HWND w, LPWSTR b, int u) { return GetWindowTextW(w, b, u); }
// The length leaves out the terminator, so a buffer for GetWindowTextW needs one unit more: for 5,
// allocate 6 and pass 6.
int GetWindowTextLengthW(HWND window);
inline int GetWindowTextLength(HWND w) { return GetWindowTextLengthW(w); }

// Zero is both a failure and a possible stored value, such as user data not yet set. A window
// procedure has to expect it for messages that come before its pointer is stored.
LONG_PTR GetWindowLongW(HWND window, int index);
inline LONG_PTR GetWindowLong(HWND w, int i) { return GetWindowLongW(w, i); }
inline LONG_PTR GetWindowLongPtrW(HWND w, int i) { return GetWindowLongW(w, i); }
inline LONG_PTR GetWindowLongPtr(HWND w, int i) { return GetWindowLongW(w, i); }
// Returns the slot's previous value. Replacing GWL_WNDPROC subclasses a window: keep the returned
// procedure, pass it unhandled messages through CallWindowProcW, and restore it when done.
LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value);
inline LONG_PTR SetWindowLong(HWND w, int i, LONG_PTR v) { return SetWindowLongW(w, i, v); }
inline LONG_PTR SetWindowLongPtrW(HWND w, int i, LONG_PTR v) { return SetWindowLongW(w, i, v); }
inline LONG_PTR SetWindowLongPtr(HWND w, int i, LONG_PTR v) { return SetWindowLongW(w, i, v); }
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT CallWindowProc(WNDPROC p, HWND w, UINT m, WPARAM wp, LPARAM lp) { return CallWindowProcW(p, w, m, wp, lp); }
// Window procedures should end here for messages they don't handle, and return its answer.
// Swallowing them loses standard behaviour, such as WM_CLOSE destroying the window or WM_PAINT
// clearing the update region.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT DefWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

HWND GetParent(HWND window);
HWND GetWindow(HWND window, UINT relation);
HWND GetDesktopWindow();
BOOL IsChild(HWND parent, HWND window);
HWND GetDlgItem(HWND parent, int id);
int GetDlgCtrlID(HWND window);
// The answer is the thread's id; the process id comes back only through the pointer, which may be
// null if it isn't wanted.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);
// A null class or title matches any, so searching by title alone may find an unrelated window that
// happens to share it.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR title);
inline HWND FindWindow(LPCWSTR c, LPCWSTR t) { return FindWindowW(c, t); }

// Focus, activation, foreground. A window handle with its low bit set brings the window's
// owned windows forward with it.
HWND GetFocus();
HWND SetFocus(HWND window);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);
HWND GetForegroundWindow();
// To set that low bit, go through an integer:
// reinterpret_cast<HWND>(reinterpret_cast<UINT_PTR>(window) | 1).
BOOL SetForegroundWindow(HWND window);
HWND GetCapture();
// One window at a time holds the capture. Pair it with ReleaseCapture, and end a drag on
// WM_CAPTURECHANGED as well, because another window can take the capture before the button is
// released.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();

// ---- Messages ----

BOOL GetMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max);
// Answers 0 for WM_QUIT, which ends the usual loop. Thread shutdown relies on that:
// TerminateThread delivers WM_QUIT to the loop. Test for > 0 rather than for non-zero, since the
// interface also defines -1 for an error.
inline BOOL GetMessage(LPMSG m, HWND w, UINT lo, UINT hi) { return GetMessageW(m, w, lo, hi); }
// Returns at once, and TRUE means only that a message was found. WM_QUIT arrives as an ordinary
// message here, so a peeking loop must check msg->message for it.
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
inline BOOL PeekMessage(LPMSG m, HWND w, UINT lo, UINT hi, UINT r) { return PeekMessageW(m, w, lo, hi, r); }
// Queues WM_CHAR for a key press that makes a character, so it must run before DispatchMessageW.
// Leave it out and text controls get key codes but no characters.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageW(m); }
// Returns without waiting for the message to be handled, so a pointer in wparam or lparam must
// outlive the caller's frame. Data on the stack needs SendMessageW, which returns only after the
// receiver has answered.
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline BOOL PostMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) { return PostMessageW(w, m, wp, lp); }
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM wp, LPARAM lp) { return PostThreadMessageW(t, m, wp, lp); }
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
inline LRESULT SendMessage(HWND w, UINT m, WPARAM wp, LPARAM lp) { return SendMessageW(w, m, wp, lp); }
// The return value says whether the call completed; the receiver's answer comes through `result`.
// Don't read `result` after a zero return, because the receiver may not have answered at all.
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result);
inline LRESULT SendMessageTimeout(HWND w, UINT m, WPARAM wp, LPARAM lp, UINT f, UINT t, DWORD_PTR* r) {
  return SendMessageTimeoutW(w, m, wp, lp, f, t, r);
}
void PostQuitMessage(int exit_code);
// An answer of WAIT_OBJECT_0 + count means that messages are waiting, not a handle. With two
// handles, 0 and 1 name the handles and 2 the queue. Drain the queue with PeekMessageW before
// waiting again.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                                DWORD wake_mask);
// Has no wait_all argument; MWMO_WAITALL in `flags` takes its place. The time-out therefore moves
// up one position compared with the function above.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wake_mask,
                                  DWORD flags);

// ---- Timers ----

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period_ms, TIMERPROC procedure);
// Needs the same window and id as SetTimer. For a timer set without a window, use the id that
// SetTimer returned, since the requested one is ignored there.
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- Painting ----

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// Call it before BeginPaint, which validates the update region and so leaves nothing to report.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
BOOL UpdateWindow(HWND window);
// Use it only in answer to WM_PAINT, and match each call with EndPaint. A handler that skips it
// leaves the region invalid, so WM_PAINT keeps coming.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
HDC GetWindowDC(HWND window);
// Gives back a context from GetDC or GetWindowDC, for the same window. One from BeginPaint goes
// back through EndPaint instead.
int ReleaseDC(HWND window, HDC dc);

// ---- Keys, cursors, input method, metrics ----

SHORT GetKeyState(int virtual_key);
// The high bit means the key is down, so test for a negative value. This reads the key as it is
// now, while GetKeyState gives its state as of the messages the thread has taken from its queue.
SHORT GetAsyncKeyState(int virtual_key);

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
inline HCURSOR LoadCursor(HINSTANCE i, LPCWSTR n) { return LoadCursorW(i, n); }
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

HIMC ImmGetContext(HWND window);
// Balances ImmGetContext for the same window. A context taken only to read or set a mode should be
// released right after.
BOOL ImmReleaseContext(HWND window, HIMC context);
HIMC ImmAssociateContext(HWND window, HIMC context);
BOOL ImmGetConversionStatus(HIMC context, LPDWORD conversion, LPDWORD sentence);
// Replaces both values at once. To change a single bit, read them with ImmGetConversionStatus
// first and pass the other bits back, or they are lost.
BOOL ImmSetConversionStatus(HIMC context, DWORD conversion, DWORD sentence);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
// The input method's hot keys as if pressed in `window`. Hot key 0x52 switches the window's
// context between its native conversion (open) and alphanumeric input (closed).
BOOL ImmSimulateHotKey(HWND window, DWORD hot_key);

int GetSystemMetrics(int index);

// ---- Rectangles ----

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dest, const RECT* source);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
// The right and bottom edges lie outside: in a rectangle 0, 0, 10, 10 the point (9, 9) is inside
// and (10, 5) is not. Adjacent rectangles therefore never both claim a point.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Moves each edge, so the width changes by twice dx: 10 wide with dx 2 becomes 14. Negative values
// shrink it.
BOOL InflateRect(LPRECT rect, int dx, int dy);
// Answers FALSE and empties `dest` when the two don't overlap. Rectangles that merely share an
// edge count as not overlapping.
BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b);
// The smallest rectangle around both, so it may cover area that is in neither. An empty source is
// ignored, which lets a running union start from SetRectEmpty.
BOOL UnionRect(LPRECT dest, const RECT* a, const RECT* b);

// ---- Accelerators, resources, dialogs ----

// A key message that matches an entry of the table becomes WM_COMMAND (command, 1) sent to the
// window; answers 1 then, else 0.
int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);
// Call it before TranslateMessage and skip both translation and dispatch when it answers 1;
// otherwise the key would act once as a command and again as typed input.
inline int TranslateAccelerator(HWND w, HACCEL t, LPMSG m) { return TranslateAcceleratorW(w, t, m); }

#include "platform/api/resources.h"
#include "platform/api/dialogs.h"
#include "platform/api/menus.h"

// The standard text and list controls' styles and messages.
#include "platform/api/edit_list_combo.h"
#include "platform/api/clipboard.h"
