// Pictures from the device's files.
#include "platform/api/shell.h"
#include "platform/base/text.h"
#include "platform/device/device.h"
#include "platform/device/paths.h"
#include "platform/image/image_decode.h"

// Every failure returns null with its reason in the last error; on success the bitmap passes to
// the caller.
HBITMAP SHLoadDIBitmap(LPCWSTR file) {
  auto device = platform::current_device();
  if (!file || !device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // One set of limits serves both steps: max_bytes for the read, the size limits for the decoding.
  const auto limits = platform::image::device_limits();
  auto bytes = platform::read_device_file(*device, platform::u16_view(file), limits.max_bytes);
  if (!bytes) {
    SetLastError(bytes.error());
    return nullptr;
  }
  const auto* start = reinterpret_cast<const std::uint8_t*>(bytes->data());
  // The span only views `bytes`, so the buffer must outlive this call. Default options ask for 16
  // bits, unscaled, transparent pixels over white.
  auto bitmap = platform::image::decode_bitmap({start, bytes->size()}, platform::image::BitmapOptions{}, limits);
  if (!bitmap) {
    SetLastError(bitmap.error());
    return nullptr;
  }
  return *bitmap;
}
