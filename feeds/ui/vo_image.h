// A picture file (any format the platform's image decompression reads) decoded into a bitmap
// and drawn at its own size or stretched.
#pragma once

#include "platform/api/gdi.h"
#include "platform/api/types.h"

class CVOImage {
 public:
  CVOImage() = default;
  virtual ~CVOImage();
  CVOImage(const CVOImage&) = delete;
  CVOImage& operator=(const CVOImage&) = delete;

  // Decodes `path` for `dc`. FALSE when the file cannot be opened or holds no picture the
  // decoder accepts; then no bitmap is held.
  BOOL Load(HDC dc, LPCWSTR path);
  // At (x, y) at the picture's size when both sizes are -1, else stretched to width x height.
  BOOL Draw(HDC dc, int x, int y, int width = -1, int height = -1);
  // A new bitmap holding the picture, owned by the caller.
  HBITMAP CopyBitmap() const;
  // Whether a picture is held, and letting it go.
  bool IsLoaded() const { return bitmap_ != nullptr; }
  void Free();
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  HBITMAP Bitmap() const { return bitmap_; }

  static DWORD ReadData(LPSTR buffer, DWORD size, LPARAM file);
  static DWORD Progress(DWORD value, LPARAM param);

 private:
  int height_ = 0;
  int width_ = 0;
  HBITMAP bitmap_ = nullptr;
};
