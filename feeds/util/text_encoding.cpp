/*
 * Converts text and bytes between plain and encoded forms: URL escapes, hexadecimal MD5 and
 * Base64, plus a structural test for UTF-8. The URL routines write to a caller's buffer and report
 * the length or -1; called without a buffer they return a size to allocate, which UrlEscapeText
 * uses for its two passes. The hex digit table and the digit decoder are shared by the routines
 * that need them, and no state is kept between calls.
 */
#include "feeds/util/text_encoding.h"

#include <openssl/evp.h>

#include <cstdint>

#include "platform/base/text.h"

namespace {

// For a UTF-8 lead byte this is the length of the sequence: 0xC3 is 11000011 and gives 2. A
// continuation byte gives 1, ASCII 0.
int leading_ones(BYTE b) {
  int n = 0;
  while (n < 8 && (b & (0x80 >> n))) ++n;
  return n;
}

int hex_value(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The characters that pass through unescaped. The space is not among them, as UrlEscape turns it
// into '+'.
bool kept(WCHAR c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'*' ||
         c == u'-' || c == u'.' || c == u'@' || c == u'_';
}

constexpr char kHex[] = "0123456789abcdef";

// Decodes `digits` hexadecimal characters at text[i..]; -1 when any is missing or not hex.
int decode_hex(const WCHAR* text, int length, int i, int digits) {
  // A start at or past the end is caught here too: for "%4" the call has i = 1 and digits = 2, and
  // 3 > 2 gives -1.
  if (i + digits > length) return -1;
  int v = 0;
  for (int k = 0; k < digits; ++k) {
    int d = hex_value(text[i + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// `expected` counts the continuation bytes still due. 0xE4 has three leading ones, so two more
// bytes of the form 10xxxxxx must follow; another kind of byte before then fails, and so does the
// end of the input.
bool IsUtf8(const BYTE* bytes, int count) {
  if (!bytes || count < 1) return false;
  int expected = 0;
  bool multibyte = false;
  for (int i = 0; i < count; ++i) {
    BYTE b = bytes[i];
    if (expected > 0) {
      if ((b & 0xC0) != 0x80) return false;
      --expected;
      continue;
    }
    if (b >= 0x80) {
      int ones = leading_ones(b);
      // A continuation byte where a new character should start.
      if (ones == 1) return false;
      expected = ones - 1;
      multibyte = true;
    }
  }
  return expected == 0 && multibyte;
}

// A kept character takes one unit, another below 0x100 three (%2f), and the rest six (%u4e2d).
// Each UTF-16 unit is escaped by itself, so a surrogate pair becomes two %u groups. On -1 the
// buffer may already hold part of the result.
int UrlEscape(const WCHAR* text, int length, WCHAR* out, int capacity) {
  if (!text) return 0;
  if (length < 0) length = static_cast<int>(platform::u16_length(text));
  if (length == 0) return 0;
  if (!out) return 6 * length + 1;
  int w = 0;
  for (int i = 0; i < length; ++i) {
    WCHAR c = text[i];
    if (kept(c) || c == u' ') {
      if (w >= capacity) return -1;
      out[w++] = c == u' ' ? u'+' : c;
    } else if (c < 0x100) {
      // Asks for one unit beyond the three written, so an escape never takes the last place of the
      // buffer.
      if (w + 3 >= capacity) return -1;
      out[w++] = u'%';
      out[w++] = kHex[(c >> 4) & 0xF];
      out[w++] = kHex[c & 0xF];
    } else {
      if (w + 6 >= capacity) return -1;
      out[w++] = u'%';
      out[w++] = u'u';
      // From the highest four bits down: 0x4E2D gives 4, e, 2, d.
      for (int shift = 12; shift >= 0; shift -= 4) out[w++] = kHex[(c >> shift) & 0xF];
    }
  }
  // An exact fit has no terminator; callers must go by the returned length.
  if (w < capacity) out[w] = 0;
  return w;
}

std::u16string UrlEscapeText(std::u16string_view text) {
  if (text.empty()) return {};
  const std::u16string value(text);
  const int length = static_cast<int>(value.size());
  // The bound for n units is 6n + 1. Even if all need six, the last one starts at 6n - 6 and
  // passes the check for a spare unit, so the second call has room.
  const int capacity = UrlEscape(value.c_str(), length, nullptr, 0);
  if (capacity <= 0) return {};
  std::u16string out(static_cast<std::size_t>(capacity), u'\0');
  const int written = UrlEscape(value.c_str(), length, out.data(), capacity);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

int UrlUnescape(const WCHAR* text, int length, WCHAR* out, int capacity) {
  if (!text) return 0;
  if (length < 0) length = static_cast<int>(platform::u16_length(text));
  // The input length is enough, since decoding never makes the text longer.
  if (!out || capacity == 0) return length;
  int w = 0;
  for (int i = 0; i < length; ++i) {
    WCHAR c = text[i];
    if (c == u'+') {
      c = u' ';
    } else if (c == u'%' && i + 1 < length) {
      // An escape is decoded only when all of its digits are there and are hexadecimal and it
      // does not stand for NUL; anything else is copied as written.
      if (text[i + 1] == u'%') {
        // "%%": the second sign is skipped and c is still '%'.
        ++i;
      } else if (text[i + 1] == u'u' || text[i + 1] == u'U') {
        int v = decode_hex(text, length, i + 2, 4);
        // Rules out both -1 (bad or missing digits) and 0 (NUL); c then stays '%' and the rest is
        // copied by the following rounds.
        if (v > 0) {
          c = static_cast<WCHAR>(v);
          // Five here and one from the loop pass the six units of %uXXXX.
          i += 5;
        }
      } else {
        int v = decode_hex(text, length, i + 1, 2);
        if (v > 0) {
          c = static_cast<WCHAR>(v);
          i += 2;
        }
      }
    }
    // Tested before the write, so -1 comes only when a further character has no place; the units
    // before it are already in `out`.
    if (w == capacity) return -1;
    out[w++] = c;
  }
  if (w < capacity) out[w] = 0;
  return w;
}

void Md5Hex(WCHAR* out, const void* bytes, std::size_t count) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes, count, digest, &size, EVP_md5(), nullptr);
  // An MD5 digest has 16 bytes, written high half first.
  for (unsigned int i = 0; i < 16; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
  out[32] = 0;
}

std::string Base64Encode(std::string_view bytes) {
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form 24 bits, read as four groups of six. "f" is 0x66, so v = 0x660000: the
    // groups 25 and 32 give "Zg", and the two missing bytes become "==". The casts keep bytes
    // above 0x7F from being sign-extended.
    std::uint32_t v = static_cast<BYTE>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<BYTE>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<BYTE>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  // The upper bound is there because the decoder takes its length as an int.
  if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts three bytes for four characters even when some are padding: "Zg=="
  // gives 3, and the two '=' bring it down to 1.
  std::size_t size = static_cast<std::size_t>(n);
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && size > 0; ++it) --size;  // the padding's bytes
  out.resize(size);
  return out;
}
