#include "platform/base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_code_point(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// One table for the whole BMP, built once from the C library's Unicode tables. It is never
// freed: threads that end after main (a server connection's dispatch thread) still compare names.
const std::array<char16_t, 0x10000>& fold_table() {
  static const auto* table = [] {
    auto* t = new std::array<char16_t, 0x10000>();
    locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    for (std::size_t c = 0; c < 0x10000; ++c) {
      char16_t folded = static_cast<char16_t>(c);
      if (c < 0x80) {
        if (c >= 'a' && c <= 'z') folded = static_cast<char16_t>(c - 32);
      } else if (loc && (c < 0xD800 || c > 0xDFFF)) {
        auto up = towupper_l(static_cast<wint_t>(c), loc);
        if (up < 0x10000) folded = static_cast<char16_t>(up);
      }
      (*t)[c] = folded;
    }
    if (loc) freelocale(loc);
    return t;
  }();
  return *table;
}

// What a lead byte allows, as the Unicode standard's table of well-formed byte sequences gives
// it: how many bytes follow (0 for a byte that never leads), the range of the second byte, and
// the lead's own bits of the code point.
struct Lead {
  int more;
  unsigned char low, high;
  char32_t bits;
};

[[gnu::always_inline]] inline Lead lead_of(unsigned char b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return {1, 0x80, 0xBF, static_cast<char32_t>(b0 & 0x1F)};
  if (b0 >= 0xE0 && b0 <= 0xEF)  // no overlong forms, no surrogates
    return {2, static_cast<unsigned char>(b0 == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(b0 == 0xED ? 0x9F : 0xBF),
            static_cast<char32_t>(b0 & 0x0F)};
  if (b0 >= 0xF0 && b0 <= 0xF4)
    return {3, static_cast<unsigned char>(b0 == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(b0 == 0xF4 ? 0x8F : 0xBF),
            static_cast<char32_t>(b0 & 0x07)};
  return {0, 0x80, 0xBF, 0};
}

// The number of UTF-16 units of well-formed text; nothing when some part is ill-formed.
// Bytes from `i` on that are ASCII, counted eight at a time: markup and Latin text are mostly
// such runs.
std::size_t ascii_run(const unsigned char* p, std::size_t i, std::size_t size) {
  const std::size_t start = i;
  for (std::uint64_t word; i + 8 <= size; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < size && p[i] < 0x80) ++i;
  return i - start;
}

std::optional<std::size_t> well_formed_units(const unsigned char* p, std::size_t size) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < size;) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      const std::size_t run = ascii_run(p, i, size);
      units += run, i += run;
      continue;
    }
    const Lead l = lead_of(b0);
    if (l.more == 0 || size - i - 1 < static_cast<std::size_t>(l.more)) return std::nullopt;
    if (p[i + 1] < l.low || p[i + 1] > l.high) return std::nullopt;
    for (int k = 2; k <= l.more; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return std::nullopt;
    units += l.more == 3 ? 2 : 1;
    i += 1 + static_cast<std::size_t>(l.more);
  }
  return units;
}

// Units from `i` on that are ASCII, counted four at a time.
std::size_t ascii_units(std::u16string_view in, std::size_t i) {
  const std::size_t start = i, size = in.size();
  for (std::uint64_t word; i + 4 <= size; i += 4) {
    std::memcpy(&word, in.data() + i, 8);
    if (word & 0xFF80FF80FF80FF80ull) break;
  }
  while (i < size && in[i] < 0x80) ++i;
  return i - start;
}

// Writes one scalar value as one unit or a surrogate pair; the place after it.
char16_t* put_utf16(char16_t* o, char32_t cp) {
  if (cp < 0x10000) {
    *o++ = static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
  return o;
}

// Writes text that well_formed_units accepted as UTF-16 units.
void decode_well_formed(const unsigned char* p, std::size_t size, char16_t* o) {
  for (std::size_t i = 0; i < size;) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      for (const std::size_t end = i + ascii_run(p, i, size); i < end; ++i) *o++ = static_cast<char16_t>(p[i]);
      continue;
    }
    const Lead l = lead_of(b0);
    char32_t cp = l.bits;
    for (int k = 1; k <= l.more; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    i += 1 + static_cast<std::size_t>(l.more);
    o = put_utf16(o, cp);
  }
}

// decode_well_formed that checks each sequence as it goes: the units written, or nothing at
// the first ill-formed part.
std::optional<std::size_t> decode_checked(const unsigned char* p, std::size_t size, char16_t* out) {
  char16_t* o = out;
  for (std::size_t i = 0; i < size;) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      for (const std::size_t end = i + ascii_run(p, i, size); i < end; ++i) *o++ = static_cast<char16_t>(p[i]);
      continue;
    }
    const Lead l = lead_of(b0);
    if (l.more == 0 || size - i - 1 < static_cast<std::size_t>(l.more)) return std::nullopt;
    if (p[i + 1] < l.low || p[i + 1] > l.high) return std::nullopt;
    char32_t cp = (l.bits << 6) | (p[i + 1] & 0x3F);
    for (int k = 2; k <= l.more; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return std::nullopt;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    i += 1 + static_cast<std::size_t>(l.more);
    o = put_utf16(o, cp);
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::optional<std::size_t> utf8_decode_checked(std::string_view utf8, char16_t* out) {
  return decode_checked(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out);
}

std::optional<std::size_t> utf8_units(std::string_view utf8) {
  return well_formed_units(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size());
}

void utf8_decode_into(std::string_view utf8, char16_t* out) {
  decode_well_formed(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), out);
}

// Well-formed UTF-8 as the Unicode standard's table of byte ranges defines it; each maximal
// ill-formed part becomes one U+FFFD unless `strict`. Well-formed text, the common case, is
// measured first and written into room of its exact size.
std::optional<std::u16string> utf8_decode(std::string_view in, bool strict) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t size = in.size();
  if (const auto units = well_formed_units(p, size)) {
    std::u16string out(*units, u'\0');
    decode_well_formed(p, size, out.data());
    return out;
  }
  if (strict) return std::nullopt;
  std::u16string out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
      out += static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    const Lead l = lead_of(b0);
    char32_t cp = l.bits;
    std::size_t j = i + 1;
    bool ok = l.more > 0;
    for (int k = 0; ok && k < l.more; ++k, ++j) {
      if (j >= size) {
        // The text ends inside a character.
        out += static_cast<char16_t>(kReplacement);
        return out;
      }
      const unsigned char b = p[j];
      const unsigned char lo = k == 0 ? l.low : 0x80, hi = k == 0 ? l.high : 0xBF;
      if (b < lo || b > hi) ok = false;
      else cp = (cp << 6) | (b & 0x3F);
      if (!ok) break;
    }
    if (!ok) {
      out += static_cast<char16_t>(kReplacement);
      i = std::max(j, i + 1);
      continue;
    }
    append_code_point(out, cp);
    i = j;
  }
  return out;
}

namespace {

char* put_utf8(char* o, char32_t cp) {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (cp >> 18));
    *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

bool is_pair(std::u16string_view in, std::size_t i) {
  return in[i] >= 0xD800 && in[i] <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF;
}

}  // namespace

// A lone surrogate becomes U+FFFD (three bytes) unless `strict`. The length is counted first,
// so the text is written once into room of its exact size.
std::optional<std::string> utf8_encode(std::u16string_view in, bool strict) {
  const std::size_t size = in.size();
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = in[i];
    if (c < 0x80) {
      const std::size_t run = ascii_units(in, i);
      bytes += run;
      i += run - 1;
    } else if (c < 0x800) {
      bytes += 2;
    } else if (is_pair(in, i)) {
      bytes += 4;
      ++i;
    } else {
      if (strict && c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
      bytes += 3;
    }
  }
  std::string out(bytes, '\0');
  char* o = out.data();
  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = in[i];
    if (c < 0x80) {
      for (const std::size_t end = i + ascii_units(in, i); i < end; ++i) *o++ = static_cast<char>(in[i]);
      --i;
    } else if (is_pair(in, i)) {
      o = put_utf8(o, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      o = put_utf8(o, kReplacement);
    } else {
      o = put_utf8(o, c);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) { return *utf8_decode(utf8, false); }

std::string utf16_to_utf8(std::u16string_view utf16) { return *utf8_encode(utf16, false); }

bool is_valid_utf8(std::string_view utf8) { return utf8_decode(utf8, true).has_value(); }

std::size_t u16_length(const char16_t* s) {
  if (!s) return 0;
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

char16_t fold_case(char16_t c) { return fold_table()[c]; }

std::u16string fold_case(std::u16string_view s) {
  const auto& t = fold_table();
  std::u16string out(s);
  for (auto& c : out) c = t[c];
  return out;
}

int compare_nocase(std::u16string_view a, std::u16string_view b) {
  const auto& t = fold_table();
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = t[a[i]], y = t[b[i]];
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool equal_nocase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && compare_nocase(a, b) == 0;
}

bool equal_nocase_utf8(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  return equal_nocase(utf8_to_utf16(a), utf8_to_utf16(b));
}

bool copy_to_buffer(std::u16string_view src, char16_t* dest, std::size_t units) {
  if (!dest || units == 0) return false;
  if (src.size() + 1 > units) {
    dest[0] = 0;
    return false;
  }
  src.copy(dest, src.size());
  dest[src.size()] = 0;
  return true;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::u16string ascii_to_utf16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace platform
