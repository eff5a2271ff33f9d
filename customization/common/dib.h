// One Windows bitmap file (.bmp) held in memory as a device-independent bitmap, drawn stretched
// onto a device context with one colour left out.
//
// The file is kept whole behind its 14-byte file header: the 40-byte information header, the
// bit masks of 16- and 32-bit bitmaps that have them, the colour table and the pixel bits right
// after it. A file whose header does not describe exactly such a layout inside the file is
// refused, and the bitmap loaded before stays.
#pragma once

#include <memory>

#include "platform/api/gdi.h"
#include "platform/api/types.h"

class CDib {
 public:
  CDib() = default;
  virtual ~CDib();
  CDib(const CDib&) = delete;
  CDib& operator=(const CDib&) = delete;

  // Reads the file at the phone path; it replaces the held bitmap only when read whole and
  // found sound. FALSE otherwise (the thread's last error says why).
  BOOL Load(LPCWSTR path);

  // Draws the source rectangle (sx, sy, sw, sh in the bitmap's own coordinates: for the usual
  // bottom-up bitmaps sy counts rows from the bottom) stretched to (x, y, w, h) of `dc`,
  // leaving every pixel of colour `transparent` unpainted. FALSE with nothing loaded or when
  // drawing fails.
  BOOL DrawTransparent(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, COLORREF transparent);

  // Realises the bitmap's palette (if it has one) in `dc` and selects the previous one back.
  // FALSE with nothing loaded.
  BOOL RealizePalette(HDC dc);

  // What is held: null and 0 while nothing is loaded.
  const BITMAPINFO* GetInfo() const { return info_; }
  const BYTE* GetBits() const { return bits_; }
  DWORD GetDataSize() const { return data_size_; }
  DWORD GetColorCount() const { return color_count_; }
  const RGBQUAD* GetColorTable() const { return color_table_; }
  HPALETTE GetPalette() const { return palette_; }

 private:
  HPALETTE palette_ = nullptr;  // from the colour table of bitmaps of 8 bits a pixel or fewer
  std::unique_ptr<BYTE[]> data_;
  BYTE* bits_ = nullptr;
  DWORD data_size_ = 0;  // the file's size less its file header
  BITMAPINFO* info_ = nullptr;
  RGBQUAD* color_table_ = nullptr;
  DWORD color_count_ = 0;
};
