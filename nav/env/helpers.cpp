/*
 * Builds the table of function addresses and implements the functions in it: memory and text
 * routines, conversions between UTF-8, UTF-16 and the system code page, arithmetic picked by
 * number, and clock readings. Helper_CreateTable fills a zeroed block and only then publishes it
 * through one atomic pointer, which Helper_Table reads and Helper_FreeTable withdraws before
 * freeing. The functions call each other directly, so they work without a published table. The two
 * date functions shift between seconds counted from 1970 and from 1980 by one constant.
 */
#include "nav/env/helpers.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "nav/env/time_conv.h"
#include "platform/api/codepage.h"
#include "platform/api/time.h"

namespace {

std::atomic<HelperTable*> published{nullptr};

// Seconds from 1970-01-01 to 1980-01-06, the base of the helper table's seconds.
constexpr std::uint32_t kEpoch1980 = 315964800;

// HelperSig<N> ties the slot to one signature, so a function of another type, or a slot number
// without an entry in the header, does not compile. HelperSlot<N> casts back to the same type,
// which a call through the stored pointer requires.
template <int N>
void fill(HelperTable* t, typename HelperSig<N>::type fn) {
  t->slot[N] = reinterpret_cast<HelperSlotFn>(fn);
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

HelperTable* Helper_Table() { return published.load(std::memory_order_acquire); }

HelperTable* Helper_CreateTable() {
  auto* t = static_cast<HelperTable*>(std::calloc(1, sizeof(HelperTable)));
  if (!t) return nullptr;
  fill<0>(t, Helper_memcpy);
  fill<1>(t, Helper_memset);
  fill<2>(t, Helper_strcpy);
  fill<3>(t, Helper_strcat);
  fill<4>(t, Helper_strcmp);
  fill<5>(t, Helper_strlen);
  fill<7>(t, Helper_strrchr);
  fill<8>(t, Helper_sprintf);
  fill<9>(t, Helper_wcscpy);
  fill<10>(t, Helper_wcscat);
  fill<11>(t, Helper_wcscmp);
  fill<12>(t, Helper_wcslen);
  fill<15>(t, Helper_WSprintf);
  fill<20>(t, Helper_Utf8ToWide);
  fill<21>(t, Helper_WideToUtf8);
  fill<26>(t, Helper_Malloc);
  fill<27>(t, Helper_Free);
  fill<29>(t, Helper_Realloc);
  fill<36>(t, Helper_atoi);
  fill<37>(t, Helper_FloatOp);
  fill<38>(t, Helper_FloatCompare);
  fill<40>(t, Helper_WideToAnsi);
  fill<43>(t, Helper_GetTimeMS);
  fill<44>(t, Helper_GetUpTimeMS);
  fill<45>(t, Helper_GetSeconds);
  fill<46>(t, Helper_SecondsToDate);
  fill<49>(t, Helper_strtoul);
  fill<50>(t, Helper_strncpy);
  fill<51>(t, Helper_strncmp);
  fill<52>(t, Helper_stricmp);
  fill<53>(t, Helper_memcmp);
  fill<54>(t, Helper_strstr);
  fill<55>(t, Helper_memcmp);
  fill<57>(t, Helper_AnsiToWide);
  fill<60>(t, Helper_wcsncmp);
  fill<62>(t, Helper_StartsWith);
  fill<63>(t, Helper_EndsWith);
  fill<69>(t, Helper_StrLower);
  fill<91>(t, Helper_TrackAlloc);
  fill<96>(t, Helper_FloatFunc);
  // Stored last: the release pairs with the acquire in Helper_Table, so a thread that sees the
  // pointer also sees the filled slots. A table published earlier is replaced but not freed.
  published.store(t, std::memory_order_release);
  return t;
}

void Helper_FreeTable(HelperTable* table) {
  // The exchange clears the pointer only while it still names this table, so freeing an old table
  // leaves a newer one published. Users of this table must have finished by now.
  HelperTable* expected = table;
  published.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  std::free(table);
}

// ---- memory and 8-bit text ----

void* Helper_memcpy(void* dest, const void* source, std::size_t bytes) {
  // With 0 bytes the pointers are not passed on, so they may be null then.
  return bytes ? std::memcpy(dest, source, bytes) : dest;
}
void* Helper_memset(void* dest, int byte, std::size_t bytes) {
  return bytes ? std::memset(dest, byte, bytes) : dest;
}
char* Helper_strcpy(char* dest, const char* source) {
  if (!source) {
    dest[0] = '\0';
    return dest;
  }
  return std::strcpy(dest, source);
}
char* Helper_strcat(char* dest, const char* source) { return source ? std::strcat(dest, source) : dest; }
int Helper_strcmp(const char* a, const char* b) { return std::strcmp(a, b); }
std::size_t Helper_strlen(const char* s) { return std::strlen(s); }
char* Helper_strrchr(const char* s, int character) { return const_cast<char*>(std::strrchr(s, character)); }

int Helper_sprintf(char* dest, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsprintf(dest, format, args);
  va_end(args);
  return n;
}

// A request for 0 bytes becomes 1, so null means only that memory ran out.
void* Helper_Malloc(std::size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }
void Helper_Free(void* block) { std::free(block); }
// Size 0 is raised to 1 because realloc may free the block for 0. Bytes gained by growing are not
// zeroed, unlike those of Helper_Malloc; on failure the old block stays valid.
void* Helper_Realloc(void* block, std::size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
int Helper_atoi(const char* s) { return std::atoi(s); }
unsigned long Helper_strtoul(const char* s, char** end, int base) { return std::strtoul(s, end, base); }
// As in C, a source of n or more characters leaves dest without a terminator, and a shorter one is
// padded with zeros up to n.
char* Helper_strncpy(char* dest, const char* source, std::size_t n) { return std::strncpy(dest, source, n); }
int Helper_strncmp(const char* a, const char* b, std::size_t n) { return std::strncmp(a, b, n); }
// Folds only A to Z, whatever the locale, and compares the other bytes as unsigned values. "Ab"
// and "aB" give 0; "a" against "B" gives 97 - 98 = -1.
int Helper_stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
    if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
    if (ca != cb || ca == 0) return ca - cb;
  }
}
int Helper_memcmp(const void* a, const void* b, std::size_t bytes) { return bytes ? std::memcmp(a, b, bytes) : 0; }
char* Helper_strstr(const char* text, const char* part) { return const_cast<char*>(std::strstr(text, part)); }

int Helper_StartsWith(const char* prefix, const char* text) {
  std::size_t n = std::strlen(prefix);
  return std::strncmp(prefix, text, n) == 0 ? 1 : 0;
}
int Helper_EndsWith(const char* suffix, const char* text) {
  std::size_t ns = std::strlen(suffix), nt = std::strlen(text);
  // Must come first: the sizes are unsigned, so nt - ns would wrap for a suffix longer than the
  // text. ".db" in "map.db" compares from offset 6 - 3 = 3.
  if (ns > nt) return 0;
  return std::memcmp(text + nt - ns, suffix, ns) == 0 ? 1 : 0;
}
char* Helper_StrLower(char* s) {
  for (char* p = s; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
  return s;
}
// Hands the block back unchanged, null included, so that NAV_ALLOC can wrap an allocation in it.
void* Helper_TrackAlloc(void* block, const char*, int) { return block; }

// ---- UTF-16 text ----

char16_t* Helper_wcscpy(char16_t* dest, const char16_t* source) {
  char16_t* d = dest;
  while ((*d++ = *source++) != 0) {
  }
  return dest;
}
// Unlike Helper_strcat, this needs a source that is not null.
char16_t* Helper_wcscat(char16_t* dest, const char16_t* source) {
  Helper_wcscpy(dest + Helper_wcslen(dest), source);
  return dest;
}
int Helper_wcscmp(const char16_t* a, const char16_t* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}
std::size_t Helper_wcslen(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}
int Helper_wcsncmp(const char16_t* a, const char16_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i] || a[i] == 0) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

// ---- conversions ----

int Helper_Utf8ToWide(const char* source, int length, char16_t* dest, int units) {
  if (units < 1) return 0;
  if (length == -1) length = static_cast<int>(std::strlen(source));
  int written = 0;
  auto put = [&](char16_t u) {
    if (written < units - 1) dest[written++] = u;
  };
  const auto* s = reinterpret_cast<const unsigned char*>(source);
  int i = 0;
  while (i < length) {
    unsigned char c = s[i];
    if (c < 0x80) {
      put(c);
      ++i;
      continue;
    }
    // The number of continuation bytes and the smallest value the sequence may stand for:
    // anything smaller is an overlong form and is dropped like any other malformed sequence.
    int extra;
    std::uint32_t value, minimum;
    if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, value = c & 0x07, minimum = 0x10000;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, value = c & 0x0F, minimum = 0x800;
    } else if (c >= 0xC0 && c <= 0xDF) {
      extra = 1, value = c & 0x1F, minimum = 0x80;
    } else {
      ++i;  // a continuation byte outside a sequence, or a byte no sequence starts with
      continue;
    }
    int k = 1;
    while (k <= extra && i + k < length && is_continuation(s[i + k])) {
      // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
      // 0x20AC.
      value = value << 6 | (s[i + k] & 0x3F);
      ++k;
    }
    if (k <= extra) {  // cut off by the end of the input or by a byte that does not continue it
      // k counts the lead byte and the continuation bytes accepted so far, so the byte that broke
      // the sequence is read again as a new start: E2 82 41 still yields "A".
      i += k;
      continue;
    }
    i += k;
    // C0 80, for example, decodes to 0, below its minimum 0x80. Surrogate values coded in three
    // bytes do pass, which is how pairs written by Helper_WideToUtf8 come back.
    if (value < minimum || value > 0x10FFFF) continue;
    if (value >= 0x10000) {
      // Both halves or neither.
      if (written < units - 2) {
        // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give DE00.
        value -= 0x10000;
        put(static_cast<char16_t>(0xD800 | (value >> 10)));
        put(static_cast<char16_t>(0xDC00 | (value & 0x3FF)));
      }
      continue;
    }
    put(static_cast<char16_t>(value));
  }
  dest[written] = 0;
  return 1;
}

// Encodes each unit by itself, so a surrogate pair becomes two sequences of three bytes, not one
// of four. 0x00E9 becomes C3 A9. As in Helper_Utf8ToWide, 1 does not mean that everything fitted.
int Helper_WideToUtf8(const char16_t* source, int units, char* dest, int bytes) {
  if (bytes < 1) return 0;
  if (units == -1) units = static_cast<int>(Helper_wcslen(source));
  int written = 0;
  for (int i = 0; i < units; ++i) {
    std::uint32_t u = source[i];
    unsigned char out[3];
    int n;
    if (u < 0x80) {
      out[0] = static_cast<unsigned char>(u), n = 1;
    } else if (u < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 2;
    } else {
      out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      n = 3;
    }
    if (written + n > bytes - 1) continue;  // no room with the terminator; a shorter one may fit
    std::memcpy(dest + written, out, static_cast<std::size_t>(n));
    written += n;
  }
  dest[written] = '\0';
  return 1;
}

// Returns the number of units written, or the Windows error code when the conversion fails, with
// dest then empty. Empty input gives 0.
int Helper_AnsiToWide(const char* source, int bytes, char16_t* dest, int units) {
  if (units < 1) return 0;
  if (bytes == -1) bytes = static_cast<int>(std::strlen(source));
  // Handled apart because MultiByteToWideChar treats a source length of 0 as an error.
  if (bytes == 0) {
    dest[0] = 0;
    return 0;
  }
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_USEGLYPHCHARS, source, bytes, dest, units - 1);
  // The second try leaves out the last byte, which may be half of a double-byte character, and the
  // glyph flag. bytes > 1 keeps its length from becoming 0.
  if (n == 0 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION && bytes > 1)
    n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, source, bytes - 1, dest, units - 1);
  if (n == 0) {
    DWORD error = GetLastError();
    dest[0] = 0;
    return static_cast<int>(error);
  }
  // A counted source brings no terminator of its own, so it is added after the n converted units.
  dest[n] = 0;
  return n;
}

void Helper_WideToAnsi(const char16_t* source, int units, char* dest, int bytes) {
  if (bytes < 1) return;
  int n = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, source, units, dest, bytes, nullptr, nullptr);
  // 0 for a source that is not empty means failure, such as a destination too small for the whole
  // text.
  if (n == 0 && units != 0) {
    // Retried with as many units as the destination can surely hold, never more than the source has.
    int length = units < 0 ? static_cast<int>(Helper_wcslen(source)) : units;
    // Allows two bytes per unit: with bytes 10 and a text of 20 units, 5 units are tried. A result
    // of 0 skips the call, which would reject that length.
    int retry = bytes / 2 < length ? bytes / 2 : length;
    n = retry > 0 ? WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, source, retry, dest, bytes, nullptr, nullptr) : 0;
  }
  if (n >= bytes)
    dest[bytes >= 2 ? bytes - 2 : 0] = '\0';
  else
    dest[n] = '\0';
}

// Formats in 8 bits: the format goes to the system code page, vsnprintf fills work, and the text
// is widened again. Format characters that the code page lacks are therefore not kept. The result
// counts bytes of the 8-bit text, which in a double-byte page can exceed the units stored.
int Helper_WSprintf(char16_t* dest, int units, const char16_t* format, ...) {
  if (units < 1) return 0;
  int format_units = static_cast<int>(Helper_wcslen(format));
  auto* work = static_cast<char*>(Helper_Malloc(static_cast<std::size_t>(units)));
  // The 8-bit format may take up to two bytes per unit in a double-byte page.
  auto* format8 = static_cast<char*>(Helper_Malloc(static_cast<std::size_t>(format_units) * 2 + 1));
  if (!work || !format8) {
    // Either block may be null here; free accepts that.
    Helper_Free(work);
    Helper_Free(format8);
    dest[0] = 0;
    return 0;
  }
  Helper_WideToAnsi(format, format_units, format8, format_units * 2 + 1);
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(work, static_cast<std::size_t>(units), format8, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf reports the length of the uncut text: 12 bytes with units 8 come back as 7, the part
  // that was kept.
  if (n > units - 1) n = units - 1;
  Helper_AnsiToWide(work, -1, dest, units);
  Helper_Free(work);
  Helper_Free(format8);
  return n;
}

// ---- numbers ----

double Helper_FloatOp(double a, double b, int op) {
  // The operation numbers run on through the three functions: 0 to 3 here, 4 to 7 in
  // Helper_FloatCompare, 10 and 11 in Helper_FloatFunc. Any other number takes the default branch
  // and is not reported as an error.
  switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a / b;
    default: return std::pow(a, b);
  }
}
// With a NaN operand every comparison here is false.
int Helper_FloatCompare(double a, double b, int op) {
  switch (op) {
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a == b;
    case 7: return a > b;
    default: return a >= b;
  }
}
double Helper_FloatFunc(double x, int op) {
  switch (op) {
    case 10: return std::floor(x);
    case 11: return std::ceil(x);
    default: return std::sqrt(x);
  }
}

// ---- time ----

std::uint32_t Helper_GetTimeMS() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // 01:02:03.004 gives 3723 * 1000 + 4 = 3723004. The value falls back to 0 at midnight, so
  // intervals need Helper_GetUpTimeMS.
  return ((now.wHour * 60u + now.wMinute) * 60u + now.wSecond) * 1000u + now.wMilliseconds;
}

// Monotonic, so that intervals stay right across midnight and clock changes.
std::uint32_t Helper_GetUpTimeMS() { return GetTickCount(); }

std::uint32_t Helper_GetSeconds() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  int year = now.wYear;
  // Such a year is judged by its last two digits: 26 becomes 2026, 99 becomes 1999.
  if (year < 1901) year = year % 100 < 70 ? 2000 + year % 100 : 1900 + year % 100;
  TimeParts parts{};
  // TimeParts counts years from 1900 and months from 0.
  parts.year = year - 1900;
  parts.month = now.wMonth - 1;
  parts.day = now.wDay;
  parts.hour = now.wHour;
  parts.minute = now.wMinute;
  parts.second = now.wSecond;
  parts.daylight = -1;
  // The base lies 3657 days after 1970-01-01, and 3657 * 86400 = 315964800.
  return Time_ToSeconds(&parts) - kEpoch1980;
}

// Undoes the base shift of Helper_GetSeconds. The sum has 32 bits, so it wraps for seconds above
// 3979002495. out may be null when the returned parts are enough.
TimeParts* Helper_SecondsToDate(std::uint32_t seconds, std::uint16_t out[7]) {
  TimeParts* t = Time_FromSeconds(seconds + kEpoch1980);
  if (out) {
    out[0] = static_cast<std::uint16_t>(t->year + 1900);
    out[1] = static_cast<std::uint16_t>(t->month + 1);
    out[2] = static_cast<std::uint16_t>(t->day);
    out[3] = static_cast<std::uint16_t>(t->hour);
    out[4] = static_cast<std::uint16_t>(t->minute);
    out[5] = static_cast<std::uint16_t>(t->second);
    out[6] = static_cast<std::uint16_t>(t->weekday);
  }
  return t;
}

// ---- bounded variants ----

std::size_t Helper_strlcpy(char* dest, const char* source, std::size_t size) {
  std::size_t n = source ? std::strlen(source) : 0;
  if (size > 0) {
    std::size_t copy = n < size - 1 ? n : size - 1;
    if (copy) std::memcpy(dest, source, copy);
    dest[copy] = '\0';
  }
  return n;
}
std::size_t Helper_strlcat(char* dest, const char* source, std::size_t size) {
  std::size_t have = strnlen(dest, size);
  // No terminator within size: dest is left alone, and the result still signals a cut.
  if (have == size) return size + (source ? std::strlen(source) : 0);
  // "ab" plus "cdef" with size 5 has 3 left, stores "abcd" and returns 2 + 4 = 6.
  return have + Helper_strlcpy(dest + have, source, size - have);
}
int Helper_vsnprintf(char* dest, std::size_t size, const char* format, va_list args) {
  return std::vsnprintf(dest, size, format, args);
}
int Helper_snprintf(char* dest, std::size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(dest, size, format, args);
  va_end(args);
  return n;
}
// Sizes and result count UTF-16 units, not bytes.
std::size_t Helper_wcslcpy(char16_t* dest, const char16_t* source, std::size_t units) {
  std::size_t n = source ? Helper_wcslen(source) : 0;
  if (units > 0) {
    std::size_t copy = n < units - 1 ? n : units - 1;
    for (std::size_t i = 0; i < copy; ++i) dest[i] = source[i];
    dest[copy] = 0;
  }
  return n;
}
std::size_t Helper_wcslcat(char16_t* dest, const char16_t* source, std::size_t units) {
  // The scan stops at units, so a dest without a terminator is not read past its end.
  std::size_t have = 0;
  while (have < units && dest[have]) ++have;
  if (have == units) return units + (source ? Helper_wcslen(source) : 0);
  return have + Helper_wcslcpy(dest + have, source, units - have);
}
