// Device-independent bitmaps from outside (bitmap files): a header, then pixel bits. Whatever
// the header says, drawing reads only what it checked and writes only inside the surface.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/api/gdi.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // The first 8 bytes choose the rectangles; the rest is the header and the bits.
  const auto* pick = reinterpret_cast<const std::int8_t*>(data);
  data += 8;
  size -= 8;
  auto layout = platform::parse_dib(data, size, DIB_RGB_COLORS);
  if (!layout) return 0;
  const std::size_t info_bytes = layout->info_bytes;
  if (size - info_bytes < layout->image_bytes) return 0;
  static auto surface = std::make_shared<platform::Surface>(64, 48, platform::PixelFormat::Rgb565);
  static HDC dc = platform::create_surface_dc(surface);
  // Aligned copies, as the platform expects of the caller's records.
  auto info = std::make_unique<std::uint64_t[]>(info_bytes / 8 + 1);
  std::memcpy(info.get(), data, info_bytes);
  auto bits = std::make_unique<std::uint64_t[]>(layout->image_bytes / 8 + 1);
  std::memcpy(bits.get(), data + info_bytes, layout->image_bytes);
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(info.get());
  StretchDIBits(dc, pick[0], pick[1], pick[2], pick[3], pick[4], pick[5], pick[6], pick[7], bits.get(), bmi,
                DIB_RGB_COLORS, SRCCOPY);
  void* section_bits = nullptr;
  if (HBITMAP section = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, &section_bits, nullptr, 0)) {
    std::memcpy(section_bits, bits.get(), layout->image_bytes);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, section);
    TransparentImage(dc, pick[1], pick[0], pick[3], pick[2], mem, pick[5], pick[4], pick[7], pick[6], RGB(255, 0, 255));
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(section);
  }
  return 0;
}
