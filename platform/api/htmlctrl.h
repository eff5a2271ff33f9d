// The HTML view control of the library "htmlview.dll": a program loads the library, calls
// InitHTMLControl (its ordinal 1) with its instance, and creates windows of the class
// "DISPLAYCLASS". The control shows HTML added to it in pieces or navigated to, reports link
// taps and picture requests to its parent through WM_NOTIFY, and hands out its selected text.
#pragma once

#include "platform/api/user.h"

inline constexpr char16_t WC_HTML[] = u"DISPLAYCLASS";

// Registers "DISPLAYCLASS"; TRUE also when it is registered already.
extern "C" BOOL InitHTMLControl(HINSTANCE instance);
using InitHTMLControlProc = BOOL (*)(HINSTANCE instance);

// Messages to the control.
constexpr UINT DTM_ADDTEXTW = WM_USER + 102;      // wParam: 0 HTML, else plain text; lParam: the text
constexpr UINT DTM_SETIMAGE = WM_USER + 103;      // lParam: INLINEIMAGEINFO*; answers TRUE when taken
constexpr UINT DTM_ENDOFSOURCE = WM_USER + 104;   // the text added so far is the whole page
constexpr UINT DTM_ENABLESHRINK = WM_USER + 107;  // lParam: non-zero scales wide pictures down
constexpr UINT DTM_CLEAR = WM_USER + 113;
constexpr UINT DTM_ZOOMLEVEL = WM_USER + 116;     // lParam: 0 to 4 (anything else is 2)
// wParam: points to a zero word; lParam: IStream** receiving the selected text (UTF-16, no
// terminator) or null when nothing is selected. Answers TRUE when a stream was given.
constexpr UINT DTM_SELECTIONSTREAM = WM_USER + 119;
constexpr UINT DTM_NAVIGATE = WM_USER + 120;      // wParam: flags (accepted); lParam: the address

// Notifications to the parent (WM_NOTIFY, lParam NM_HTMLVIEW*).
constexpr UINT NM_HOTSPOT = WM_USER + 101;      // a link tapped or activated: non-zero, the owner took it
constexpr UINT NM_INLINE_IMAGE = WM_USER + 102; // a picture: non-zero, the owner answers with DTM_SETIMAGE
constexpr UINT NM_CONTEXTMENU = WM_USER + 107;  // the pen held down: non-zero, no menu

struct NM_HTMLVIEW {
  NMHDR hdr;
  LPCSTR szTarget;  // UTF-8: the link's target or the picture's source, as the page has it
  LPCSTR szData;    // UTF-8: form data; empty here, no form is submitted
  DWORD dwCookie;   // the picture's cookie for DTM_SETIMAGE; 0 otherwise
};

struct INLINEIMAGEINFO {
  DWORD dwCookie;
  int iOrigHeight;
  int iOrigWidth;
  HBITMAP hbm;
  BOOL bOwnBitmap;  // the control deletes the bitmap when it is done with it
};
