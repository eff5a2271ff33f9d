// IWebUtil: URL encoding and decoding of form text, and the Base64 decoder of resource strings.
#include <cstring>
#include <new>

#include "nav/env/helpers.h"
#include "nav/web/web.h"

namespace {

// The codecs work only on the buffers they are given and ignore the object, which is there to hold
// a table, a shell and a module. The URL calls read the destination's capacity from *size and
// replace it with the count written, cutting output that does not fit. The Base64 decoder instead
// returns its count, or a negative number when the text is malformed or the room is short.
std::uint32_t webutil_release(IBase* base) {
  auto* u = static_cast<WebUtilObject*>(static_cast<IWebUtil*>(base));
  if (--u->refs > 0) return static_cast<std::uint32_t>(u->refs);
  Nav_ReleaseAndClear(u->shell);
  Nav_ReleaseAndClear(u->module);
  u->~WebUtilObject();
  Helper_Free(u);
  return 0;
}

const IWebUtilOps kTable = [] {
  IWebUtilOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = webutil_release;
  t.UrlEncode = IWebUtil_UrlEncode;
  t.UrlDecode = IWebUtil_UrlDecode;
  t.Base64Decode = IWebUtil_Base64Decode;
  return t;
}();

// These characters stand for themselves. A space becomes '+', and every other byte, '~' and '/'
// included, is escaped.
bool url_safe(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '*' || c == '_';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int IWebUtil_New(IShell* shell, IModule* module, IWebUtil** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(WebUtilObject));
  if (!block) return NAV_ENOMEMORY;
  auto* u = new (block) WebUtilObject{};
  u->refs = 1;
  u->shell = Nav_AddRef(shell);
  u->module = Nav_AddRef(module);
  u->table = kTable;
  u->ops = &u->table;
  *out = u;
  return NAV_SUCCESS;
}

// A length of -1 means a NUL-terminated source. Returns dest itself, while IWebUtil_UrlDecode
// returns the end of its output.
char* IWebUtil_UrlEncode(IWebUtil*, const char* source, std::int32_t length, char* dest, std::int32_t* size) {
  const std::int32_t capacity = size ? *size : 0;
  if (size) *size = 0;
  if (!dest || capacity < 1) return dest;
  // Zeroing the whole buffer is what terminates the result, as the loop writes no NUL. It costs
  // the full capacity even for a short text.
  std::memset(dest, 0, static_cast<std::size_t>(capacity));
  if (!source) return dest;
  if (length == -1) length = static_cast<std::int32_t>(std::strlen(source));
  static const char kHex[] = "0123456789ABCDEF";
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    // "a/" needs 1 + 3 characters and the NUL: a capacity of 5 gives "a%2F", while 4 gives only
    // "a".
    const std::int32_t need = url_safe(c) || c == ' ' ? 1 : 3;
    // Room for the NUL stays; an escape is written whole or not at all.
    if (written + need > capacity - 1) break;
    if (need == 1) {
      dest[written++] = c == ' ' ? '+' : static_cast<char>(c);
    } else {
      dest[written++] = '%';
      dest[written++] = kHex[c >> 4];
      dest[written++] = kHex[c & 15];
    }
  }
  *size = written;
  return dest;
}

// The result may hold NUL bytes from "%00", so its length is *size or the distance from dest to
// the returned end, not strlen.
char* IWebUtil_UrlDecode(IWebUtil*, const char* source, std::int32_t length, char* dest, std::int32_t* size) {
  const std::int32_t capacity = size ? *size : 0;
  if (size) *size = 0;
  if (!dest || capacity < 1) return dest;
  dest[0] = 0;
  if (!source) return dest;
  if (length == -1) length = static_cast<std::int32_t>(std::strlen(source));
  std::int32_t written = 0;
  for (std::int32_t i = 0; i < length && written < capacity - 1; ++i) {
    const char c = source[i];
    if (c == '+') {
      dest[written++] = ' ';
    } else if (c == '%') {
      if (i + 2 >= length) break;  // fewer than two characters left: the decoding ends
      const int high = hex_value(source[i + 1]);
      if (high < 0) {
        dest[written++] = '%';  // not an escape: kept as written
        continue;
      }
      const int low = hex_value(source[i + 2]);
      // The scan stops at a character that is no hexadecimal digit.
      dest[written++] = static_cast<char>(low < 0 ? high : high * 16 + low);
      i += 2;
    } else {
      dest[written++] = c;
    }
  }
  dest[written] = 0;
  *size = written;
  return dest + written;
}

// Returns the byte count, -1 for malformed text or a null pointer, and -2 when size is too small.
// Groups decoded before an error remain in dest.
std::int32_t Web_Base64Decode(const char* text, std::uint32_t length, void* dest, std::uint32_t size) {
  if (!text || !dest) return -1;
  auto* out = static_cast<unsigned char*>(dest);
  std::uint32_t written = 0, bits = 0;
  int count = 0, padding = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0 || padding) return -1;  // a foreign character, or data after the padding
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      if (written + 3 > size) return -2;
      out[written++] = static_cast<unsigned char>(bits >> 16);
      out[written++] = static_cast<unsigned char>(bits >> 8);
      out[written++] = static_cast<unsigned char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // A last group of 2 or 3 characters gives 1 or 2 bytes; 1 character alone is no byte at all.
  if (count == 1 || padding > 2 || (padding && (count + padding) % 4 != 0)) return -1;
  if (count >= 2) {
    const std::uint32_t extra = static_cast<std::uint32_t>(count - 1);
    if (written + extra > size) return -2;
    // Moves the bits to where a full group would have them. "QQ" gives 16 * 64 + 16 = 1040;
    // shifted left by 12 and right by 16 that is 65, 'A'.
    bits <<= 6 * (4 - count);
    out[written++] = static_cast<unsigned char>(bits >> 16);
    if (count == 3) out[written++] = static_cast<unsigned char>(bits >> 8);
  }
  return static_cast<std::int32_t>(written);
}

// Takes no destination size, so dest must have room for Web_Base64MaxDecoded of the text's length.
std::int32_t IWebUtil_Base64Decode(IWebUtil*, const char* text, void* dest) {
  if (!text) return -1;
  const auto length = static_cast<std::uint32_t>(std::strlen(text));
  return Web_Base64Decode(text, length, dest, Web_Base64MaxDecoded(length));
}
