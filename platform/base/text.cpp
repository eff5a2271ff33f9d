#include "platform/base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <algorithm>
#include <array>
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

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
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

}  // namespace

// Well-formed UTF-8 as the Unicode standard's table of byte ranges defines it; each maximal
// ill-formed part becomes one U+FFFD unless `strict`.
std::optional<std::u16string> utf8_decode(std::string_view in, bool strict) {
  std::u16string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b0 = static_cast<unsigned char>(in[i]);
    if (b0 < 0x80) {
      out += static_cast<char16_t>(b0);
      ++i;
      continue;
    }
    int more = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    char32_t cp = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      more = 1, cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      more = 2, cp = b0 & 0x0F;
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      more = 3, cp = b0 & 0x07;
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    }
    std::size_t j = i + 1;
    bool ok = more > 0;
    for (int k = 0; ok && k < more; ++k, ++j) {
      if (j >= in.size()) {
        // The text ends inside a character.
        if (strict) return std::nullopt;
        out += kReplacement;
        return out;
      }
      auto b = static_cast<unsigned char>(in[j]);
      unsigned char lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
      if (b < lo || b > hi) ok = false;
      else cp = (cp << 6) | (b & 0x3F);
      if (!ok) break;
    }
    if (!ok) {
      if (strict) return std::nullopt;
      out += kReplacement;
      i = std::max(j, i + 1);
      continue;
    }
    append_code_point(out, cp);
    i = j;
  }
  return out;
}

// A lone surrogate becomes U+FFFD unless `strict`.
std::optional<std::string> utf8_encode(std::u16string_view in, bool strict) {
  std::string out;
  out.reserve(in.size() * 3);
  for (std::size_t i = 0; i < in.size(); ++i) {
    char16_t c = in[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    if (high && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return std::nullopt;
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, c);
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
