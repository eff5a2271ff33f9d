/*
 * Keeps a memory device context and the bitmap selected into it as one owned pair, and cuts
 * transparency masks from such pairs. Create and Attach release the held pair before they ask for
 * a new context, so a failure there does not bring the old picture back. MakeMask works on the
 * contexts of both pairs and writes to both pictures.
 */
#include "feeds/ui/memdc.h"

BOOL MEMDC::Create(HDC dc, int width, int height) {
  Release();
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  HBITMAP made = CreateCompatibleBitmap(dc ? dc : memory, width, height);
  hdc = memory;
  bitmap = made;
  previous = made ? SelectObject(memory, made) : nullptr;
  return TRUE;
}

BOOL MEMDC::Attach(HDC dc, HBITMAP taken) {
  Release();
  HDC memory = CreateCompatibleDC(dc);
  if (!memory) return FALSE;
  if (bitmap && bitmap != taken) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  hdc = memory;
  bitmap = taken;
  previous = taken ? SelectObject(memory, taken) : nullptr;
  return TRUE;
}

void MEMDC::Release() {
  // GDI does not delete a bitmap that is still selected into a device context, so the previous
  // object goes back in first.
  if (hdc && previous) SelectObject(hdc, previous);
  previous = nullptr;
  if (hdc && DeleteDC(hdc)) hdc = nullptr;
  if (bitmap && DeleteObject(bitmap)) bitmap = nullptr;
}

void MEMDC::Destroy() {
  Release();
  if (bitmap) DeleteObject(bitmap);
  if (hdc) DeleteDC(hdc);
  bitmap = nullptr;
  hdc = nullptr;
  previous = nullptr;
}

BOOL MEMDC::GetSize(int* width, int* height) const {
  BITMAP info{};
  if (!bitmap || GetObjectW(bitmap, sizeof(info), &info) != sizeof(info)) return FALSE;
  if (width) *width = info.bmWidth;
  if (height) *height = info.bmHeight;
  return TRUE;
}

BOOL MakeMask(MEMDC* image, MEMDC* mask, HDC dc, COLORREF transparent) {
  int width = 0, height = 0;
  if (!image || !mask || !image->GetSize(&width, &height) || width <= 0 || height <= 0) return FALSE;
  if (!mask->Attach(dc, CreateBitmap(width, height, 1, 1, nullptr))) return FALSE;
  // Blitted to monochrome, pixels equal to the source's background colour turn white, the others
  // black.
  SetBkColor(image->hdc, transparent);
  BitBlt(mask->hdc, 0, 0, width, height, image->hdc, 0, 0, SRCCOPY);
  // On the way back white mask bits take the background colour and black ones the text colour: AND
  // with black clears the transparent pixels, AND with white keeps the others.
  SetBkColor(image->hdc, RGB(0, 0, 0));
  SetTextColor(image->hdc, RGB(255, 255, 255));
  BitBlt(image->hdc, 0, 0, width, height, mask->hdc, 0, 0, SRCAND);
  SetBkColor(image->hdc, RGB(255, 255, 255));
  SetTextColor(image->hdc, RGB(0, 0, 0));
  return TRUE;
}
