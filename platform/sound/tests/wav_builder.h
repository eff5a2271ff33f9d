// Builds PCM WAV images in memory for the sound tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace platform::sound::test {

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A silent mono 16-bit image of `ms` milliseconds at `rate`, with an extra chunk before "fmt ".
inline std::vector<std::uint8_t> make_wav(std::uint32_t ms, std::uint32_t rate = 8000, std::uint16_t channels = 1,
                                          std::uint16_t bits = 16) {
  const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
  const std::uint32_t data = rate * ms / 1000 * align;
  std::vector<std::uint8_t> out;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 0);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T'});
  put32(out, 3);
  out.insert(out.end(), {'a', 'b', 'c', 0});  // odd size, padded
  out.insert(out.end(), {'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * align);
  put16(out, align);
  put16(out, bits);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data);
  out.resize(out.size() + data, bits == 8 ? 0x80 : 0);
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  std::memcpy(out.data() + 4, &riff, 4);
  return out;
}

}  // namespace platform::sound::test
