// The ticker's off-screen surfaces: a memory device context with its own bitmap, and the same
// with a monochrome mask that makes one colour of it transparent when it is drawn.
#pragma once

#include "feeds/ui/memdc.h"
#include "platform/api/gdi.h"
#include "platform/api/types.h"

class CMemDC {
 public:
  CMemDC() = default;
  virtual ~CMemDC();
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;

  // Selects the previous bitmap back and deletes the surface's bitmap and device context.
  virtual void Release();
  // Create, then copies the part of `dc` at (x, y) of the given size into the surface (stretched
  // when that size differs from the surface's); -1 stands for the surface's width or height.
  virtual BOOL CreateFromDC(HDC dc, int width, int height, int x, int y, int sourceWidth = -1, int sourceHeight = -1);
  virtual BOOL CreateFromResource(HDC dc, HINSTANCE module, UINT bitmapId);
  // Takes over `bitmap`: the surface deletes it from then on.
  virtual BOOL CreateFromBitmap(HDC dc, HBITMAP bitmap);
  // A surface of this size; one that has it already keeps its content.
  virtual BOOL Create(HDC dc, int width, int height);
  // Copies from the surface to `dc`; -1 stands for the surface's width or height.
  virtual BOOL Draw(HDC dc, int x, int y, int sourceX = 0, int sourceY = 0, int width = -1, int height = -1);

  HDC GetDC() const { return surface_.hdc; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  bool IsEmpty() const { return surface_.hdc == nullptr; }

 protected:
  MEMDC surface_;
  int width_ = 0;
  int height_ = 0;
};

class CTransparentBitmap : public CMemDC {
 public:
  ~CTransparentBitmap() override;
  void Release() override;
  // Transparent where the mask is white; without a mask a plain copy.
  BOOL Draw(HDC dc, int x, int y, int sourceX = 0, int sourceY = 0, int width = -1, int height = -1) override;
  // The mask of the key colour: white where the image has it, black elsewhere; those pixels of the
  // image become black. `dc` null uses the image's own device context.
  BOOL CreateMask(HDC dc, COLORREF key);

  const CMemDC& Mask() const { return mask_; }

 private:
  class MaskSurface : public CMemDC {
    friend class CTransparentBitmap;
  };
  MaskSurface mask_;
};
