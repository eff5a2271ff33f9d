#include "customization/common/text_number.h"

#include <cstdint>

namespace {

bool is_blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

LONG TextToLong(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulated as a magnitude that stops growing just past what a LONG can hold.
  constexpr std::int64_t kCap = std::int64_t{INT32_MAX} + 1;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    if (magnitude > kCap) magnitude = kCap;
  }
  if (negative) return static_cast<LONG>(-magnitude);  // kCap negated is INT32_MIN exactly
  return static_cast<LONG>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}
