// Address resolution against the page's base address.
#include "nav/html/html_url.h"

#include <cstring>
#include <initializer_list>

namespace {

// Turns link addresses into full ones by string work alone, writing to buffers the caller
// supplies. HtmlUrl_Resolve first stores the address unchanged, which is the answer for fragments,
// absolute and empty addresses. Otherwise it rebuilds the output from the base's scheme, host and
// folder, then the address. Copying and appending go through two bounded helpers, so a long result
// is cut at the buffer's end and still terminated.
constexpr int kSchemeSize = 16;
constexpr int kHostSize = 256;
constexpr int kPathSize = 1024;

// Copies at most size - 1 bytes of text[0..length) into out, NUL-terminated.
char* copy(const char* text, int length, char* out, int size) {
  // With size 8 and length 10, 7 bytes are copied and the terminator goes to index 7; a negative
  // length gives an empty string.
  if (size <= 0) return out;
  const int n = length < size - 1 ? length : size - 1;
  if (n > 0) std::memcpy(out, text, static_cast<std::size_t>(n));
  out[n > 0 ? n : 0] = '\0';
  return out;
}

// Appends as much of text[0..length) as fits in size - 1 bytes.
void append(char* out, int size, const char* text, int length) {
  // The output must already be a terminated string shorter than size. At least one byte then
  // remains, so a full buffer just gets its terminator written again.
  const int used = static_cast<int>(std::strlen(out));
  copy(text, length, out + used, size - used);
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool absolute(const char* address) {
  // The shortest prefixes, "tel:" and "res:", have four characters, so nothing shorter can match.
  if (std::strlen(address) < 4) return false;
  if (std::strstr(address, "://")) return true;
  for (const char* prefix : {"device:", "tel:", "mailto:", "smsto:", "res:"})
    if (starts_with(address, prefix)) return true;
  return false;
}

}  // namespace

int HtmlUrl_IndexOfFrom(const char* text, char c, int start) {
  if (!text || start < 0) return -1;
  const int length = static_cast<int>(std::strlen(text));
  for (int i = start; i < length; ++i)
    if (text[i] == c) return i;
  return -1;
}

int HtmlUrl_LastIndexOf(const char* text, char c) {
  if (!text) return -1;
  const char* last = std::strrchr(text, c);
  // strrchr finds the terminator when asked for NUL; that is reported as -1, as in
  // HtmlUrl_IndexOfFrom, whose loop stops before it.
  return last && c != '\0' ? static_cast<int>(last - text) : -1;
}

char* HtmlUrl_Host(const char* address, char* out, int size) {
  copy("", 0, out, size);
  const char* marker = address ? std::strstr(address, "://") : nullptr;
  if (!marker) return out;
  const int slash = HtmlUrl_IndexOfFrom(marker, '/', 3);
  const int length = slash >= 0 ? slash - 3 : static_cast<int>(std::strlen(marker + 3));
  return copy(marker + 3, length, out, size);
}

char* HtmlUrl_Path(const char* address, char* out, int size) {
  if (!address) return copy("", 0, out, size);
  const char* marker = std::strstr(address, "://");
  if (!marker) return copy(address, static_cast<int>(std::strlen(address)), out, size);
  const int slash = HtmlUrl_IndexOfFrom(marker, '/', 3);
  // No path after the host: the root.
  if (slash < 0) return copy("/", 1, out, size);
  return copy(marker + slash, static_cast<int>(std::strlen(marker + slash)), out, size);
}

// The output must not overlap the base or the address, because both are still read after it is
// first written.
char* HtmlUrl_Resolve(const char* base, const char* address, char* out, int size) {
  if (size <= 0) return out;
  if (!address) address = "";
  if (!base) base = "";
  copy(address, static_cast<int>(std::strlen(address)), out, size);
  if (address[0] == '#' || absolute(address) || address[0] == '\0') return out;

  char scheme[kSchemeSize] = "http";
  // A base that begins with "://" has an empty scheme and keeps the default "http".
  if (const char* marker = std::strstr(base, "://"); marker && marker != base)
    copy(base, static_cast<int>(marker - base), scheme, sizeof scheme);
  char host[kHostSize];
  HtmlUrl_Host(base, host, sizeof host);
  if (std::strcmp(scheme, "file") == 0) host[0] = '\0';
  if (starts_with(address, "./")) address += 2;

  // The early copy of the address is cleared, since append continues from whatever string is
  // there.
  copy("", 0, out, size);
  append(out, size, scheme, static_cast<int>(std::strlen(scheme)));
  append(out, size, "://", 3);
  append(out, size, host, static_cast<int>(std::strlen(host)));
  if (address[0] != '/') {
    char path[kPathSize];
    HtmlUrl_Path(base, path, sizeof path);
    const int folder = HtmlUrl_LastIndexOf(path, '/');
    // The folder keeps its final slash: for "/a/b.html" the index is 2 and three characters,
    // "/a/", are added. Without a slash the index is -1 and nothing is added.
    append(out, size, path, folder + 1);
  }
  append(out, size, address, static_cast<int>(std::strlen(address)));
  return out;
}
