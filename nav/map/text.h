// Bounded text copies of the map code.
#pragma once

#include <cstddef>
#include <cstring>

namespace navmap {

// Copies at most `length` bytes of `text` (up to its end) into `out` of `size` bytes, cut to
// size - 1 bytes at a UTF-8 character boundary, and terminates it.
inline void copy_utf8(char* out, const char* text, std::size_t size, std::size_t length = static_cast<std::size_t>(-1)) {
  if (!out || size == 0) return;
  std::size_t n = 0;
  if (text)
    while (n < length && n < size - 1 && text[n]) ++n;
  // A cut inside a character drops the character's bytes before the cut.
  if (text && n < length && text[n] && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace navmap
