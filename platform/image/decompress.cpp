// DecompressImageIndirect: the picture read whole through the caller's callback (within the
// byte limit), decoded, and made into a DIB section of the depth asked for.
#include <span>
#include <vector>

#include "platform/api/imgdecode.h"
#include "platform/image/image_decode.h"

namespace {

HRESULT fail(DWORD error) {
  SetLastError(error);
  switch (error) {
    case ERROR_INVALID_PARAMETER: return E_INVALIDARG;
    case ERROR_NOT_ENOUGH_MEMORY: return E_OUTOFMEMORY;
    case ERROR_CANCELLED: return E_ABORT;
    default: return E_FAIL;
  }
}

bool go_on(const DecompressImageInfo& info, DWORD percent) {
  return !info.pfnProgress || info.pfnProgress(percent, info.lParam) == percent;
}

}  // namespace

HRESULT DecompressImageIndirect(DecompressImageInfo* info) {
  if (!info || (info->dwSize != kDecompressImageInfoSize32 && info->dwSize != sizeof(DecompressImageInfo)) ||
      !info->phBitmap)
    return fail(ERROR_INVALID_PARAMETER);
  *info->phBitmap = nullptr;
  if (info->ppRender) *info->ppRender = nullptr;
  const bool buffer_ok = info->pbReadBuffer && info->cbReadBuffer > 0 && info->cbBuffered <= info->cbReadBuffer;
  if ((info->pfnRead || info->cbBuffered > 0) && !buffer_ok) return fail(ERROR_INVALID_PARAMETER);

  const platform::image::Limits limits = platform::image::device_limits();
  // Without a read callback the buffer holds the whole picture: it is read where it lies.
  std::vector<std::uint8_t> data;
  std::span<const std::uint8_t> whole(info->pbReadBuffer, info->pbReadBuffer ? info->cbBuffered : 0);
  if (info->pfnRead) data.assign(whole.begin(), whole.end());
  while (info->pfnRead) {
    const DWORD n = info->pfnRead(reinterpret_cast<LPSTR>(info->pbReadBuffer), info->cbReadBuffer, info->lParam);
    if (n == 0) break;
    if (n > info->cbReadBuffer) return fail(ERROR_INVALID_DATA);  // more than the buffer holds
    if (n > limits.max_bytes - data.size()) return fail(ERROR_NOT_ENOUGH_MEMORY);
    data.insert(data.end(), info->pbReadBuffer, info->pbReadBuffer + n);
  }
  if (!go_on(*info, 0)) return fail(ERROR_CANCELLED);

  if (info->pfnRead) whole = data;
  platform::image::BitmapOptions options;
  options.bit_depth = info->iBitDepth;
  options.scale = info->iScale;
  options.max_width = info->iMaxWidth;
  options.max_height = info->iMaxHeight;
  options.background = info->crTransparent;
  options.dc = info->hdc;
  auto bitmap = platform::image::decode_bitmap(whole, options, limits);
  if (!bitmap) return fail(bitmap.error());
  if (!go_on(*info, 50) || !go_on(*info, 100)) {
    DeleteObject(*bitmap);
    return fail(ERROR_CANCELLED);
  }
  *info->phBitmap = *bitmap;
  return S_OK;
}
