// Arbitrary text, rectangles and formats to DrawText and the extent calls (feed titles and
// descriptions arrive from outside): no read or write outside the text, the rectangle's
// surface or the glyph images, whatever the units (lone surrogates, breaks, prefixes) are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/api/gdi.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/font_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint32_t format;
  std::memcpy(&format, data, 4);
  const auto* pick = reinterpret_cast<const std::int8_t*>(data + 4);
  std::u16string units((size - 8) / 2, u'\0');
  std::memcpy(units.data(), data + 8, units.size() * 2);

  static auto surface = std::make_shared<platform::Surface>(64, 48, platform::PixelFormat::Rgb565);
  static HDC dc = [] {
    HDC d = platform::create_surface_dc(surface);
    LOGFONTW f{};
    f.lfHeight = 10;
    std::copy(platform::text::kTestFace.begin(), platform::text::kTestFace.end(), f.lfFaceName);
    SelectObject(d, CreateFontIndirectW(&f));
    return d;
  }();
  SetBkMode(dc, (pick[3] & 1) ? OPAQUE : TRANSPARENT);
  RECT r{pick[0], pick[1], pick[0] + pick[2] * 2, pick[1] + pick[3]};
  DrawTextW(dc, units.data(), static_cast<int>(units.size()), &r, format);
  int fit = 0;
  SIZE extent;
  auto dx = std::make_unique<int[]>(units.size() + 1);
  GetTextExtentExPointW(dc, units.data(), static_cast<int>(units.size()), pick[2] * 4, &fit, dx.get(), &extent);
  if (fit < 0 || static_cast<std::size_t>(fit) > units.size()) __builtin_trap();
  ExtTextOutW(dc, pick[0], pick[1], ETO_CLIPPED | ETO_OPAQUE, &r, units.data(), static_cast<UINT>(units.size()), nullptr);
  return 0;
}
