/*
 * Decodes a picture file into a bitmap with the system's image decoder, and draws or copies that
 * bitmap. All pictures share one memory device context, made by the first Load; until then Draw
 * paints nothing and CopyBitmap returns null. Both select their bitmap into that context and put
 * the former object back before returning, because a bitmap fits in one context at a time and
 * cannot be deleted while selected.
 */
#include "feeds/ui/vo_image.h"

#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/api/imgdecode.h"

namespace {

// Shared by every picture of the process, user-interface thread only.
HDC shared_dc = nullptr;
bool stretching = false;

}  // namespace

CVOImage::~CVOImage() {
  if (bitmap_) DeleteObject(bitmap_);
}

void CVOImage::Free() {
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  width_ = height_ = 0;
}

// The decoder calls this for more input, with the open file in `param`. It answers 0 both at the
// end of the file and on a read error, so the decoder cannot tell them apart.
DWORD CVOImage::ReadData(LPSTR buffer, DWORD size, LPARAM param) {
  HANDLE file = reinterpret_cast<HANDLE>(param);
  if (!file || file == INVALID_HANDLE_VALUE) return 0;
  DWORD read = 0;
  if (!ReadFile(file, buffer, size, &read, nullptr)) return 0;
  return read;
}

DWORD CVOImage::Progress(DWORD value, LPARAM) { return value; }

BOOL CVOImage::Load(HDC dc, LPCWSTR path) {
  // The old picture goes first, so a failed load leaves the object empty, with a size of 0 by 0.
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  width_ = height_ = 0;
  if (!shared_dc) shared_dc = CreateCompatibleDC(dc);
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;

  BYTE buffer[1024] = {};
  DecompressImageInfo info{};
  info.dwSize = kDecompressImageInfoSize32;
  info.pbReadBuffer = buffer;
  info.cbReadBuffer = sizeof(buffer);
  info.cbBuffered = 0;
  info.phBitmap = &bitmap_;
  info.ppRender = nullptr;
  // The bitmap is decoded to the colour depth of the target, or of the shared context when the
  // caller gave none.
  info.iBitDepth = GetDeviceCaps(dc ? dc : shared_dc, BITSPIXEL);
  info.lParam = reinterpret_cast<LPARAM>(file);
  info.hdc = shared_dc;
  info.iScale = 100;
  info.iMaxWidth = 10000;
  info.iMaxHeight = 10000;
  info.pfnRead = &CVOImage::ReadData;
  info.pfnProgress = &CVOImage::Progress;
  info.crTransparent = 0xFFFFFFFF;
  const HRESULT decoded = DecompressImageIndirect(&info);
  CloseHandle(file);

  // No bitmap out of the decoder is a failure: callers that cache pictures try again later.
  if (FAILED(decoded) && bitmap_) {
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
  }
  if (!bitmap_) return FALSE;
  BITMAP size{};
  if (GetObjectW(bitmap_, sizeof(size), &size) != sizeof(size) || size.bmWidth <= 0 || size.bmHeight <= 0) {
    DeleteObject(bitmap_);
    bitmap_ = nullptr;
    return FALSE;
  }
  width_ = size.bmWidth;
  height_ = size.bmHeight;
  return TRUE;
}

BOOL CVOImage::Draw(HDC dc, int x, int y, int width, int height) {
  // Only -1 for both width and height draws at the picture's own size. An empty picture draws
  // nothing and still answers TRUE.
  stretching = width != -1 || height != -1;
  if (!bitmap_ || !shared_dc) return TRUE;
  HGDIOBJ before = SelectObject(shared_dc, bitmap_);
  if (stretching)
    StretchBlt(dc, x, y, width, height, shared_dc, 0, 0, width_, height_, SRCCOPY);
  else
    BitBlt(dc, x, y, width_, height_, shared_dc, 0, 0, SRCCOPY);
  SelectObject(shared_dc, before);
  return TRUE;
}

HBITMAP CVOImage::CopyBitmap() const {
  if (!shared_dc || !bitmap_) return nullptr;
  // Made while the picture is selected, so that the copy has the picture's format (the shared
  // device context on its own holds a monochrome bitmap).
  HGDIOBJ before = SelectObject(shared_dc, bitmap_);
  HBITMAP copy = CreateCompatibleBitmap(shared_dc, width_, height_);
  HDC temporary = copy ? CreateCompatibleDC(shared_dc) : nullptr;
  if (temporary) {
    HGDIOBJ first = SelectObject(temporary, copy);
    BitBlt(temporary, 0, 0, width_, height_, shared_dc, 0, 0, SRCCOPY);
    // The copy is taken out of the temporary context so that the caller, who owns it, can select
    // or delete it.
    SelectObject(temporary, first);
    DeleteDC(temporary);
  }
  SelectObject(shared_dc, before);
  return copy;
}
