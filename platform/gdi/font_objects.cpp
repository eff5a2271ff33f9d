// Creating and describing fonts, and the metrics of the selected font.
#include "platform/gdi/font_objects.h"

#include <algorithm>
#include <cstring>

#include "platform/base/faults.h"
#include "platform/device/device.h"
#include "platform/gdi/dc.h"

namespace platform::gdi {

namespace {

// Reading stops at the first zero or at LF_FACESIZE, so a name that fills the array without a
// terminator is still read within bounds. The view points into `f` and must not outlive it.
std::u16string_view face_of(const LOGFONTW& f) {
  std::size_t n = 0;
  while (n < LF_FACESIZE && f.lfFaceName[n]) ++n;
  return std::u16string_view(f.lfFaceName, n);
}

// The face name up to its terminator, the rest zero: equal fonts describe themselves equally.
void set_face(LOGFONTW& f, std::u16string_view face) {
  std::fill(std::begin(f.lfFaceName), std::end(f.lfFaceName), u'\0');
  // One unit is kept for the terminator, which the zero fill above supplies: a longer name is cut
  // to LF_FACESIZE - 1 units.
  const std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), n, f.lfFaceName);
}

// Stands in for DEFAULT_CHARSET in GetTextMetricsW. Without a current device, code page 950 is
// assumed.
BYTE device_charset() {
  auto device = current_device();
  switch (device ? device->code_page() : 950) {
    case 936: return GB2312_CHARSET;
    case 950: return CHINESEBIG5_CHARSET;
    default: return ANSI_CHARSET;
  }
}

}  // namespace

int device_dpi() {
  auto device = current_device();
  const long dpi = device ? device->setting_int("screen", "dpi", 96) : 96;
  // A setting outside 1 to 2400 counts as 96, so the font height calculations never see a zero or
  // negative resolution.
  return dpi > 0 && dpi <= 2400 ? static_cast<int>(dpi) : 96;
}

LOGFONTW system_logfont() {
  LOGFONTW f{};
  // Nine points at 72 to the inch: 96 dpi gives 12, negated because a negative height asks for the
  // em height, not the cell height.
  f.lfHeight = -MulDiv(9, device_dpi(), 72);
  f.lfWeight = FW_NORMAL;
  f.lfCharSet = DEFAULT_CHARSET;
  set_face(f, text::default_face_name());
  return f;
}

text::FontRequest font_request(const LOGFONTW& f) {
  text::FontRequest r;
  r.face = std::u16string(face_of(f));
  // A height of 0 means the system font's height here, since a FontRequest must never hold 0.
  r.height = f.lfHeight != 0 ? f.lfHeight : -MulDiv(9, device_dpi(), 72);
  // The sign survives the clamp, so em and cell requests stay distinct: -5000 becomes -1024.
  r.height = std::clamp(r.height, -text::kMaxFontHeight, text::kMaxFontHeight);
  r.weight = f.lfWeight > 0 ? f.lfWeight : FW_NORMAL;
  r.italic = f.lfItalic != 0;
  r.mono = f.lfQuality == NONANTIALIASED_QUALITY;
  return r;
}

LOGFONTW FontObject::logical() const { return logfont_ ? *logfont_ : system_logfont(); }

// A null `out` asks for the size needed. A buffer that is too small gets nothing and the answer 0,
// never a part of the structure.
int FontObject::describe(int size, void* out) const {
  if (!out) return static_cast<int>(sizeof(LOGFONTW));
  if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
  const LOGFONTW f = logical();
  std::memcpy(out, &f, sizeof(f));
  return static_cast<int>(sizeof(f));
}

std::shared_ptr<text::RealFont> FontObject::real() const {
  // The system font follows the device's settings; the engine shares equal realisations.
  if (!logfont_) return text::realize(font_request(system_logfont()));
  // The mutex makes concurrent first uses realise the font once. realize() takes the text lock
  // itself, so this must not be called with a TextLock held.
  std::lock_guard lock(mutex_);
  if (!real_) real_ = text::realize(font_request(logical()));
  return real_;
}

std::shared_ptr<GdiObject> make_stock_font() { return std::make_shared<FontObject>(std::nullopt); }

std::shared_ptr<text::RealFont> dc_font(const DcObject& d) {
  // The kind is checked before the cast, because the cast itself verifies nothing.
  if (d.font && d.font->kind() == ObjectKind::Font) return static_cast<const FontObject&>(*d.font).real();
  return text::realize(font_request(system_logfont()));
}

}  // namespace platform::gdi

using namespace platform::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (auto error = platform::injected_fault("gdi.create", u"font")) {
    SetLastError(*error);
    return nullptr;
  }
  LOGFONTW f = *font;
  // Clears whatever followed the terminator in the caller's array and cuts an unterminated name,
  // so describe() later returns a normalised copy.
  set_face(f, face_of(*font));
  return static_cast<HFONT>(objects().insert(std::make_shared<FontObject>(f)));
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  auto d = objects().lookup_dc(dc);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!tm) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The logical font supplies weight, italic, underline, strikeout and character set, which
  // FontMetrics does not carry.
  const LOGFONTW f = d->font && d->font->kind() == ObjectKind::Font ? static_cast<const FontObject&>(*d->font).logical()
                                                                      : system_logfont();
  // Held until the end of the function, since `m` refers into this object.
  const auto font = dc_font(*d);
  const platform::text::FontMetrics& m = font->metrics();
  const int dpi = device_dpi();
  *tm = TEXTMETRICW{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internal_leading;
  tm->tmExternalLeading = 0;
  tm->tmAveCharWidth = m.ave_width;
  tm->tmMaxCharWidth = m.max_width;
  tm->tmWeight = f.lfWeight > 0 ? f.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = dpi;
  tm->tmDigitizedAspectY = dpi;
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = 0x1F;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = f.lfItalic ? 1 : 0;
  tm->tmUnderlined = f.lfUnderline ? 1 : 0;
  tm->tmStruckOut = f.lfStrikeOut ? 1 : 0;
  // Bit 0 set: variable pitch; bit 1: outline font; bit 2: a font file's outlines.
  tm->tmPitchAndFamily = m.truetype ? 0x07 : 0x00;
  tm->tmCharSet = f.lfCharSet == DEFAULT_CHARSET ? device_charset() : f.lfCharSet;
  return TRUE;
}
