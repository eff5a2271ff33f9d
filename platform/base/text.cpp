#include "platform/base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <array>
#include <memory>

namespace platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point from UTF-8; advances `i`. Returns kReplacement for ill-formed input.
char32_t decode_utf8(std::string_view s, std::size_t& i, bool& valid) {
  auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    valid = false;
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      valid = false;
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    valid = false;
    return kReplacement;
  }
  return cp;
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

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  bool valid = true;
  while (i < utf8.size()) {
    char32_t cp = decode_utf8(utf8, i, valid);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_valid_utf8(std::string_view utf8) {
  std::size_t i = 0;
  bool valid = true;
  while (i < utf8.size() && valid) decode_utf8(utf8, i, valid);
  return valid;
}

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
