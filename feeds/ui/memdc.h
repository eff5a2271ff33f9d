// Memory bitmaps: a memory device context with a bitmap selected into it, used for skin images,
// dialog backgrounds and brushes; and the transparency mask of an image.
#pragma once

#include "platform/api/gdi.h"

struct MEMDC {
  HDC hdc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;  // what the device context held before the bitmap

  // A memory device context compatible with `dc` holding a new width x height bitmap.
  BOOL Create(HDC dc, int width, int height);
  BOOL Create(const HDC* dc, int width, int height) { return Create(dc ? *dc : nullptr, width, height); }
  // Takes over `bitmap` in a new memory device context compatible with `dc`.
  BOOL Attach(HDC dc, HBITMAP bitmap);
  // Selects the previous object back and deletes the device context and the bitmap; a handle is
  // cleared only when its deletion succeeded.
  void Release();
  // Release, then whatever is still held is deleted.
  void Destroy();
  BOOL GetSize(int* width, int* height) const;
};

// Builds in `mask` a monochrome picture of `image`, white where it has `transparent` and black
// elsewhere, and blackens those pixels in the image. FALSE when the image has no size.
BOOL MakeMask(MEMDC* image, MEMDC* mask, HDC dc, COLORREF transparent);
