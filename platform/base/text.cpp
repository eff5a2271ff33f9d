#include "platform/base/text.h"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#define PLATFORM_TEXT_SSE2 1
#else
#define PLATFORM_TEXT_SSE2 0
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_TEXT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_TEXT_ASAN 1
#endif
#endif
#ifndef PLATFORM_TEXT_ASAN
#define PLATFORM_TEXT_ASAN 0
#endif
#if PLATFORM_TEXT_ASAN
#include <sanitizer/asan_interface.h>
#endif

// A function that reads whole aligned blocks, past the end of the text within the block:
// never into another page, but outside the object, so the checkers leave its reads alone.
#if defined(__clang__)
#define PLATFORM_TEXT_BLOCK_READS __attribute__((no_sanitize("address", "thread", "memory")))
#else
#define PLATFORM_TEXT_BLOCK_READS __attribute__((no_sanitize_address, no_sanitize_thread))
#endif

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

// One character outside ASCII at p[i]: its length in bytes and its UTF-16 units, or 0 when the
// sequence is ill-formed (or cut by the end of the text) and `kChecked`. Without `kChecked`
// the text is known to be well-formed.
template <bool kChecked>
[[gnu::always_inline]] inline std::size_t decode_other(const unsigned char* p, std::size_t i, std::size_t size,
                                                       char16_t*& o) {
  // Three-byte characters (the rest of the BMP past Latin, Greek and the like: CJK, kana,
  // hangul...) are the most common and are read first: well-formed when both bytes after the
  // lead continue it and the value is neither an overlong form nor a surrogate.
  if (size - i >= 3 && (p[i] & 0xF0) == 0xE0) {
    const unsigned b1 = p[i + 1], b2 = p[i + 2];
    const char32_t cp = (static_cast<char32_t>(p[i] & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    if constexpr (kChecked) {
      if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    }
    *o++ = static_cast<char16_t>(cp);
    return 3;
  }
  const Lead l = lead_of(p[i]);
  if constexpr (kChecked) {
    if (l.more == 0 || size - i - 1 < static_cast<std::size_t>(l.more)) return 0;
    if (p[i + 1] < l.low || p[i + 1] > l.high) return 0;
    for (int k = 2; k <= l.more; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
  }
  char32_t cp = l.bits;
  for (int k = 1; k <= l.more; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
  o = put_utf16(o, cp);
  return 1 + static_cast<std::size_t>(l.more);
}

// One character outside ASCII at p[i], checked: its length in bytes and (in `units`) its
// number of UTF-16 units; 0 when it is ill-formed.
[[gnu::always_inline]] inline std::size_t measure_other(const unsigned char* p, std::size_t i, std::size_t size,
                                                        std::size_t& units) {
  const Lead l = lead_of(p[i]);
  if (l.more == 0 || size - i - 1 < static_cast<std::size_t>(l.more)) return 0;
  if (p[i + 1] < l.low || p[i + 1] > l.high) return 0;
  for (int k = 2; k <= l.more; ++k)
    if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
  units += l.more == 3 ? 2 : 1;
  return 1 + static_cast<std::size_t>(l.more);
}

// The number of UTF-16 units of well-formed text; nothing when some part is ill-formed. ASCII
// is counted 16 bytes at a time where the processor has 16-byte vectors, else eight at a time:
// markup and Latin text are mostly such runs.
std::optional<std::size_t> well_formed_units(const unsigned char* p, std::size_t size) {
  std::size_t units = 0, i = 0;
#if PLATFORM_TEXT_SSE2
  while (size - i >= 16) {
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (mask == 0) {
      units += 16, i += 16;
      continue;
    }
    const std::size_t ascii = static_cast<std::size_t>(__builtin_ctz(mask));
    units += ascii, i += ascii;
    do {
      const std::size_t n = measure_other(p, i, size, units);
      if (n == 0) return std::nullopt;
      i += n;
    } while (i < size && p[i] >= 0x80);
  }
#endif
  while (i < size) {
    if (p[i] < 0x80) {
      for (std::uint64_t word; size - i >= 8; i += 8, units += 8) {
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
      }
      for (; i < size && p[i] < 0x80; ++i) ++units;
      continue;
    }
    const std::size_t n = measure_other(p, i, size, units);
    if (n == 0) return std::nullopt;
    i += n;
  }
  return units;
}

// Decodes UTF-8 into units at `out`: the number written, or nothing at the first ill-formed
// part when `kChecked` (else the text is known to be well-formed). Only the text's own units
// are written when it is well-formed: a caller's room past them keeps what it held.
template <bool kChecked>
std::optional<std::size_t> decode_utf8(const unsigned char* p, std::size_t size, char16_t* out) {
  char16_t* o = out;
  std::size_t i = 0;
#if PLATFORM_TEXT_SSE2
  // 16 bytes are widened to 16 units at once, however many of them are ASCII. While 64 bytes
  // or more are left, the text after the ASCII ones (49 bytes or more) gives at least 16 more
  // units, which are written over the units past them.
  const __m128i zero = _mm_setzero_si128();
  while (size - i >= 96) {
    // 32 bytes widened at once where 96 or more are left (they give at least 32 units).
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpacklo_epi8(w, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm_unpackhi_epi8(w, zero));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v)) | static_cast<unsigned>(_mm_movemask_epi8(w)) << 16;
    if (mask == 0) {
      i += 32, o += 32;
      continue;
    }
    const std::size_t ascii = static_cast<std::size_t>(__builtin_ctz(mask));
    i += ascii, o += ascii;
    do {
      const std::size_t n = decode_other<kChecked>(p, i, size, o);
      if constexpr (kChecked)
        if (n == 0) return std::nullopt;
      i += n;
    } while (i < size && p[i] >= 0x80);
  }
  while (size - i >= 64) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (mask == 0) {
      i += 16, o += 16;
      continue;
    }
    const std::size_t ascii = static_cast<std::size_t>(__builtin_ctz(mask));
    i += ascii, o += ascii;
    do {
      const std::size_t n = decode_other<kChecked>(p, i, size, o);
      if constexpr (kChecked)
        if (n == 0) return std::nullopt;
      i += n;
    } while (i < size && p[i] >= 0x80);
  }
#endif
  while (i < size) {
    if (p[i] < 0x80) {
      *o++ = static_cast<char16_t>(p[i++]);
      continue;
    }
    const std::size_t n = decode_other<kChecked>(p, i, size, o);
    if constexpr (kChecked)
      if (n == 0) return std::nullopt;
    i += n;
  }
  return static_cast<std::size_t>(o - out);
}

// Writes text that well_formed_units accepted as UTF-16 units.
void decode_well_formed(const unsigned char* p, std::size_t size, char16_t* o) { decode_utf8<false>(p, size, o); }

// decode_well_formed that checks each sequence as it goes: the units written, or nothing at
// the first ill-formed part.
std::optional<std::size_t> decode_checked(const unsigned char* p, std::size_t size, char16_t* out) {
  return decode_utf8<true>(p, size, out);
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

namespace {

// The UTF-8 length of the unit at in[i], outside ASCII, added to `bytes`; the units it takes
// (2 for a surrogate pair), or 0 for a lone surrogate when `strict`.
[[gnu::always_inline]] inline std::size_t measure_unit(std::u16string_view in, std::size_t i, bool strict,
                                                       std::size_t& bytes) {
  const char16_t c = in[i];
  if (c < 0x800) {
    bytes += 2;
    return 1;
  }
  if (is_pair(in, i)) {
    bytes += 4;
    return 2;
  }
  if (strict && c >= 0xD800 && c <= 0xDFFF) return 0;
  bytes += 3;
  return 1;
}

// Writes the unit at in[i], outside ASCII, as UTF-8 (a lone surrogate as U+FFFD); the units
// it took.
[[gnu::always_inline]] inline std::size_t encode_unit(std::u16string_view in, std::size_t i, char*& o) {
  const char16_t c = in[i];
  if (is_pair(in, i)) {
    o = put_utf8(o, 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (in[i + 1] - 0xDC00));
    return 2;
  }
  o = put_utf8(o, c >= 0xD800 && c <= 0xDFFF ? kReplacement : static_cast<char32_t>(c));
  return 1;
}

// Writes the units as UTF-8 (a lone surrogate as U+FFFD) into room of at least the length
// they take; the place after the last byte.
char* encode_units(std::u16string_view in, char* o) {
  const std::size_t size = in.size();
  std::size_t i = 0;
#if PLATFORM_TEXT_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
#endif
#if PLATFORM_TEXT_SSE2
  // Eight units narrowed to eight bytes at once, however many of them are ASCII. While 16
  // units or more are left, the text after the ASCII ones (9 units or more) gives at least 8
  // more bytes, which are written over the bytes past them.
  while (size - i >= 32) {
    // Sixteen units at once where 32 or more are left (the same reasoning, doubled).
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v0, v1));
    const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_packs_epi16(_mm_cmpeq_epi16(_mm_and_si128(v0, above_ascii), zero), _mm_cmpeq_epi16(_mm_and_si128(v1, above_ascii), zero))));
    if (ascii == 0xFFFF) {
      i += 16, o += 16;
      continue;
    }
    const std::size_t run = static_cast<std::size_t>(__builtin_ctz(~ascii));
    i += run, o += run;
    do {
      const char16_t c = in[i];
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        o[0] = static_cast<char>(0xE0 | (c >> 12));
        o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (c & 0x3F));
        o += 3, ++i;
        continue;
      }
      i += encode_unit(in, i, o);
    } while (i < size && in[i] >= 0x80);
  }
  while (size - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_packus_epi16(v, v));
    const unsigned ascii = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, above_ascii), zero)));
    if (ascii == 0xFFFF) {
      i += 8, o += 8;
      continue;
    }
    const std::size_t run = static_cast<std::size_t>(__builtin_ctz(~ascii)) / 2;
    i += run, o += run;
    do {
      const char16_t c = in[i];
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {  // three bytes, the most common case
        o[0] = static_cast<char>(0xE0 | (c >> 12));
        o[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (c & 0x3F));
        o += 3, ++i;
        continue;
      }
      i += encode_unit(in, i, o);
    } while (i < size && in[i] >= 0x80);
  }
#endif
  while (i < size) {
    if (in[i] < 0x80) {
      *o++ = static_cast<char>(in[i++]);
      continue;
    }
    i += encode_unit(in, i, o);
  }
  return o;
}

}  // namespace

// A lone surrogate becomes U+FFFD (three bytes) unless `strict`. The length is counted first,
// so the text is written once into room of its exact size.
std::optional<std::string> utf8_encode(std::u16string_view in, bool strict) {
  const std::size_t size = in.size();
  std::size_t bytes = 0, i = 0;
#if PLATFORM_TEXT_SSE2
  // Eight units measured at once: three bytes each, less one for each below U+0800 and
  // another for each below U+0080, the lessenings summed in 16-bit lanes (two at most per
  // lane and block, so a lane is emptied before 16,384 blocks). A block with a surrogate in it
  // is measured unit by unit.
  const __m128i zero = _mm_setzero_si128();
  const __m128i above_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i above_two = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogates = _mm_set1_epi16(static_cast<short>(0xD800));
  __m128i less = zero;
  unsigned blocks = 0;
  auto empty_lanes = [&] {
    const __m128i pairs = _mm_madd_epi16(less, _mm_set1_epi16(1));  // negative sums in four 32-bit lanes
    const __m128i twos = _mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i all = _mm_add_epi32(twos, _mm_shuffle_epi32(twos, _MM_SHUFFLE(2, 3, 0, 1)));
    bytes -= static_cast<std::size_t>(-_mm_cvtsi128_si32(all));
    less = zero;
    blocks = 0;
  };
  while (size - i >= 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
    const __m128i top = _mm_and_si128(v, above_two);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(top, surrogates)) != 0) {
      for (const std::size_t end = i + 8; i < end;) {
        if (in[i] < 0x80) {
          ++bytes, ++i;
          continue;
        }
        const std::size_t n = measure_unit(in, i, strict, bytes);
        if (n == 0) return std::nullopt;
        i += n;
      }
      continue;
    }
    // cmpeq gives -1 in each lane that matches
    less = _mm_add_epi16(less, _mm_add_epi16(_mm_cmpeq_epi16(top, zero), _mm_cmpeq_epi16(_mm_and_si128(v, above_ascii), zero)));
    bytes += 24;
    i += 8;
    if (++blocks == 8192) empty_lanes();
  }
  empty_lanes();
#endif
  while (i < size) {
    if (in[i] < 0x80) {
      ++bytes, ++i;
      continue;
    }
    const std::size_t n = measure_unit(in, i, strict, bytes);
    if (n == 0) return std::nullopt;
    i += n;
  }

  std::string out(bytes, '\0');
  encode_units(in, out.data());
  return out;
}

std::size_t utf8_encode_into(std::u16string_view utf16, char* out) {
  return static_cast<std::size_t>(encode_units(utf16, out) - out);
}

std::u16string utf8_to_utf16(std::string_view utf8) { return *utf8_decode(utf8, false); }

std::string utf16_to_utf8(std::u16string_view utf16) { return *utf8_encode(utf16, false); }

bool is_valid_utf8(std::string_view utf8) { return utf8_decode(utf8, true).has_value(); }

namespace {

// The length from the first 16-byte boundary on, eight units at a time: an aligned block never
// reaches into a page after the one that holds the terminator.
#if PLATFORM_TEXT_SSE2
PLATFORM_TEXT_BLOCK_READS std::size_t length_in_blocks(const char16_t* s) {
  const char16_t* p = s;
  for (; reinterpret_cast<std::uintptr_t>(p) % 16 != 0; ++p)
    if (!*p) return static_cast<std::size_t>(p - s);
  const __m128i zero = _mm_setzero_si128();
  // One block up to a 32-byte boundary, then two at once: a pair of blocks from such a
  // boundary lies in one page too.
  if (reinterpret_cast<std::uintptr_t>(p) % 32 != 0) {
    const unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero)));
    if (mask) return static_cast<std::size_t>(p - s) + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
    p += 8;
  }
  for (;; p += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(p + 8)), zero);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    if (mask) return static_cast<std::size_t>(p - s) + static_cast<std::size_t>(__builtin_ctz(mask));
  }
}
#endif

}  // namespace

std::size_t u16_length(const char16_t* s) {
  if (!s) return 0;
#if PLATFORM_TEXT_SSE2
  if (reinterpret_cast<std::uintptr_t>(s) % sizeof(char16_t) == 0) {
    const std::size_t n = length_in_blocks(s);
#if PLATFORM_TEXT_ASAN
    // The text and its terminator must lie in one object; when they do not, the reads below
    // report where it ends.
    if (!__asan_region_is_poisoned(const_cast<char16_t*>(s), (n + 1) * sizeof(char16_t))) return n;
#else
    return n;
#endif
  }
#endif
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
