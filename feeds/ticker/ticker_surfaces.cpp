/*
 * Holds images in memory device contexts, so that a frame can be composed out of sight and copied
 * to the screen in one step. The Create functions fill surface_ and record its size, Draw copies
 * from it, and Release returns the object to empty, ready for another Create. The transparent
 * variant adds a second surface as mask: CreateMask must follow the loading of the image, and Draw
 * without a mask is a plain copy.
 */
#include "feeds/ticker/ticker_surfaces.h"

#include "platform/api/resources.h"

CMemDC::~CMemDC() { CMemDC::Release(); }

void CMemDC::Release() {
  if (surface_.hdc) surface_.Destroy();
  width_ = height_ = 0;
}

BOOL CMemDC::CreateFromDC(HDC dc, int width, int height, int x, int y, int sourceWidth, int sourceHeight) {
  if (!Create(dc, width, height)) return FALSE;
  // Resolved after Create, so -1 stands for the new surface's size.
  if (sourceWidth == -1) sourceWidth = width_;
  if (sourceHeight == -1) sourceHeight = height_;
  if (sourceWidth == width_ && sourceHeight == height_)
    return BitBlt(surface_.hdc, 0, 0, width_, height_, dc, x, y, SRCCOPY);
  return StretchBlt(surface_.hdc, 0, 0, width_, height_, dc, x, y, sourceWidth, sourceHeight, SRCCOPY);
}

BOOL CMemDC::CreateFromResource(HDC dc, HINSTANCE module, UINT bitmapId) {
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(bitmapId));
  if (!bitmap) return FALSE;
  return CreateFromBitmap(dc, bitmap);
}

BOOL CMemDC::CreateFromBitmap(HDC dc, HBITMAP bitmap) {
  // The old surface goes first, even when the new bitmap is null. From here the bitmap belongs to
  // this object, so the failure paths delete it and the caller must not.
  Release();
  if (!bitmap) return FALSE;
  BITMAP info{};
  if (GetObjectW(bitmap, sizeof(info), &info) != sizeof(info)) {
    DeleteObject(bitmap);
    return FALSE;
  }
  if (!surface_.Attach(dc, bitmap)) {
    DeleteObject(bitmap);
    return FALSE;
  }
  width_ = info.bmWidth;
  height_ = info.bmHeight;
  return surface_.hdc != nullptr;
}

BOOL CMemDC::Create(HDC dc, int width, int height) {
  // Callers that compose frame after frame at one size pay for the bitmap once.
  if (surface_.hdc && width == width_ && height == height_) return TRUE;
  Release();
  if (!surface_.Create(dc, width, height) || !surface_.bitmap) {
    surface_.Destroy();
    return FALSE;
  }
  width_ = width;
  height_ = height;
  return TRUE;
}

BOOL CMemDC::Draw(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height) {
  if (!surface_.hdc) return FALSE;
  if (width == -1) width = width_;
  if (height == -1) height = height_;
  return BitBlt(dc, x, y, width, height, surface_.hdc, sourceX, sourceY, SRCCOPY);
}

CTransparentBitmap::~CTransparentBitmap() { CTransparentBitmap::Release(); }

void CTransparentBitmap::Release() {
  CMemDC::Release();
  mask_.Release();
}

BOOL CTransparentBitmap::CreateMask(HDC dc, COLORREF key) {
  if (!surface_.hdc) return FALSE;
  // An older mask may have another size; if MakeMask then fails, Draw falls back to the plain
  // copy.
  mask_.Release();
  if (!MakeMask(&surface_, &mask_.surface_, dc ? dc : surface_.hdc, key)) return FALSE;
  mask_.width_ = width_;
  mask_.height_ = height_;
  return TRUE;
}

BOOL CTransparentBitmap::Draw(HDC dc, int x, int y, int sourceX, int sourceY, int width, int height) {
  if (mask_.IsEmpty()) return CMemDC::Draw(dc, x, y, sourceX, sourceY, width, height);
  if (width == -1) width = width_;
  if (height == -1) height = height_;
  // A monochrome source takes its colours from the target: 1 bits become the background colour, 0
  // bits the text colour. With white and black set, the AND keeps the target where the mask is
  // white and blackens the rest, and the OR adds the image, whose key pixels are black. A target
  // pixel 0x123456 under the key colour thus stays 0x123456.
  const COLORREF background = SetBkColor(dc, RGB(255, 255, 255));
  const COLORREF text = SetTextColor(dc, RGB(0, 0, 0));
  BitBlt(dc, x, y, width, height, mask_.GetDC(), sourceX, sourceY, SRCAND);
  BitBlt(dc, x, y, width, height, surface_.hdc, sourceX, sourceY, SRCPAINT);
  SetBkColor(dc, background);
  SetTextColor(dc, text);
  return TRUE;
}
