// Font objects: a logical font, realised by the text engine on first use. The system font's
// height and face follow the device (9 points at its LOGPIXELSY, its default face).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/font_engine.h"
#include "platform/gdi/objects.h"

namespace platform::gdi {

class DcObject;

class FontObject : public GdiObject {
 public:
  // The system font when `logfont` is not given.
  explicit FontObject(std::optional<LOGFONTW> logfont) : GdiObject(ObjectKind::Font), logfont_(logfont) {}
  int describe(int size, void* out) const override;

  LOGFONTW logical() const;
  std::shared_ptr<text::RealFont> real() const;

 private:
  const std::optional<LOGFONTW> logfont_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<text::RealFont> real_;
};

// The device's LOGPIXELSY (device.ini [screen] dpi, 96 when not given).
int device_dpi();
LOGFONTW system_logfont();
text::FontRequest font_request(const LOGFONTW& font);

// The stock fonts, for the object table.
std::shared_ptr<GdiObject> make_stock_font();

// The realised font of the one selected into `d` (the system font's when none is).
std::shared_ptr<text::RealFont> dc_font(const DcObject& d);

// The glyph index of each character with the DC's font: 0 where its faces have none.
std::vector<std::uint32_t> glyph_indices(HDC dc, std::u16string_view units);

}  // namespace platform::gdi
