// Image decompression: a BMP, PNG, JPEG or GIF picture (told apart by its first bytes) read
// through the caller's callback and made into a DIB section.
//
// Pictures come from outside (feeds, skins, caches), so decoding is bounded: the data may hold
// at most device.ini [image] max_bytes (32 MiB), and a picture whose header names more than
// [image] max_pixels (4096 x 4096) or a side longer than [image] max_side (16384) is refused
// before anything is allocated for it. Truncated or corrupt data fails; nothing half-decoded is
// handed out. A GIF gives its first frame.
//
// Transparent pixels (alpha channels, a PNG's transparency chunk, a GIF's transparent index) are
// blended over the override colour when one is given, over white otherwise: a caller that wants
// a colour key passes it as the override.
#pragma once

#include "platform/api/com.h"
#include "platform/api/gdi.h"

// Puts up to `size` bytes of the picture into `buffer` and answers how many; 0 at its end.
using IMAGE_READ_PROC = DWORD (*)(LPSTR buffer, DWORD size, LPARAM param);
// Told how far decoding has come (0, 50 and 100 percent). Answering anything but the value it
// was given cancels the decoding (E_ABORT, no bitmap).
using IMAGE_PROGRESS_PROC = DWORD (*)(DWORD percent, LPARAM param);

struct DecompressImageInfo {
  DWORD dwSize;                     // kDecompressImageInfoSize32 or sizeof(DecompressImageInfo)
  LPBYTE pbReadBuffer;              // the buffer the read callback fills
  DWORD cbReadBuffer;               // its size in bytes
  DWORD cbBuffered;                 // bytes of the picture already in it, taken first
  HBITMAP* phBitmap;                // receives the DIB section, or null on failure
  void** ppRender;                  // when given, receives null: there is no progressive renderer
  int iBitDepth;                    // 16 (5-6-5), 15 (5-5-5), 24 or 32; any other depth gives 24
  LPARAM lParam;                    // handed to both callbacks
  HDC hdc;                          // the device context the bitmap is for, or null
  int iScale;                       // percent of the picture's size; 0 or less is 100
  int iMaxWidth;                    // 0 or less: no limit; a larger picture is scaled down to fit,
  int iMaxHeight;                   //   keeping its proportions
  IMAGE_READ_PROC pfnRead;          // null when the buffer holds the whole picture
  IMAGE_PROGRESS_PROC pfnProgress;  // may be null
  COLORREF crTransparent;           // the colour behind transparent pixels; CLR_INVALID: white
};

// The record's size with 32-bit pointers, as callers written for the phone fill in dwSize.
constexpr DWORD kDecompressImageInfoSize32 = 60;

// S_OK and the bitmap in *phBitmap; E_INVALIDARG for a record that cannot be used, E_OUTOFMEMORY
// for a picture or data over the limits, E_ABORT when the progress callback cancelled, E_FAIL
// for data that is no picture or a damaged one. The thread's last error tells more.
HRESULT DecompressImageIndirect(DecompressImageInfo* info);
