// Resources of modules: the program's own (compiled in by the build) and those of resource
// modules that LoadLibraryW loads from device files. Strings, pictures, accelerators and the
// raw data behind FindResource.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/gdi.h"
#include "platform/api/intresource.h"
#include "platform/api/types.h"


// ---- Types ----

inline LPCWSTR const RT_CURSOR = MAKEINTRESOURCEW(1);
inline LPCWSTR const RT_BITMAP = MAKEINTRESOURCEW(2);
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR const RT_MENU = MAKEINTRESOURCEW(4);
inline LPCWSTR const RT_DIALOG = MAKEINTRESOURCEW(5);
inline LPCWSTR const RT_STRING = MAKEINTRESOURCEW(6);
inline LPCWSTR const RT_ACCELERATOR = MAKEINTRESOURCEW(9);
inline LPCWSTR const RT_RCDATA = MAKEINTRESOURCEW(10);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline LPCWSTR const RT_VERSION = MAKEINTRESOURCEW(16);

// ---- Finding and reading ----

// `name` and `type` are texts or MAKEINTRESOURCE ids; a module of null is the program.
// A text of the form "#123" names the id 123. Without a language the module's resource of the
// thread's UI language is taken, else the neutral one, else any.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
inline HRSRC FindResource(HMODULE m, LPCWSTR n, LPCWSTR t) { return FindResourceW(m, n, t); }
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
BOOL FreeResource(HGLOBAL data);

// Copies string `id` into the buffer (cut to size - 1 units and terminated) and answers its
// length; 0 when there is no such string. A size of 0 stores a pointer to the read-only text
// (not terminated) in the buffer's place and answers its length.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
inline int LoadString(HINSTANCE i, UINT id, LPWSTR b, int s) { return LoadStringW(i, id, b, s); }

// ---- Icons and bitmaps ----

inline LPCWSTR const IDI_APPLICATION = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDI_HAND = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDI_QUESTION = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDI_EXCLAMATION = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDI_ASTERISK = MAKEINTRESOURCEW(32516);
inline LPCWSTR const IDI_WARNING = IDI_EXCLAMATION;
inline LPCWSTR const IDI_ERROR = IDI_HAND;
inline LPCWSTR const IDI_INFORMATION = IDI_ASTERISK;

constexpr UINT LR_DEFAULTCOLOR = 0x0000;
constexpr UINT LR_MONOCHROME = 0x0001;
constexpr UINT LR_LOADFROMFILE = 0x0010;
constexpr UINT LR_DEFAULTSIZE = 0x0040;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;
constexpr UINT LR_SHARED = 0x8000;

constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;

// An icon resource of the module, or with a null instance one of the system's (IDI_ ...).
// Icons are pictures with transparency; DrawIcon draws them at their size.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
inline HICON LoadIcon(HINSTANCE i, LPCWSTR n) { return LoadIconW(i, n); }
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
inline HBITMAP LoadBitmap(HINSTANCE i, LPCWSTR n) { return LoadBitmapW(i, n); }
// IMAGE_BITMAP or IMAGE_ICON (buttons.h); a size of 0 keeps the picture's, otherwise the
// picture is scaled to it. LR_LOADFROMFILE takes `name` as a phone path of a picture file.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags);
inline HANDLE LoadImage(HINSTANCE i, LPCWSTR n, UINT t, int w, int h, UINT f) { return LoadImageW(i, n, t, w, h, f); }
BOOL DestroyIcon(HICON icon);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags);
// The size of an icon, or 0 x 0 for a handle that is none.
SIZE icon_size(HICON icon);

// ---- Accelerators ----

constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FNOINVERT = 0x02;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
using LPACCEL = ACCEL*;

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name);
inline HACCEL LoadAccelerators(HINSTANCE i, LPCWSTR n) { return LoadAcceleratorsW(i, n); }
HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
inline HACCEL CreateAcceleratorTable(LPACCEL e, int c) { return CreateAcceleratorTableW(e, c); }
BOOL DestroyAcceleratorTable(HACCEL table);
int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count);
