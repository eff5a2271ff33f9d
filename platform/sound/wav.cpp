/*
 * Walks a RIFF image chunk by chunk and finds its PCM format and samples. parse_wav takes the
 * claimed size from riff_image_size, stays within the smaller of that and the given size, keeps
 * the format it meets and returns at the first data chunk. Nothing is copied: a WavImage points
 * into the caller's bytes, which must outlive it.
 */
#include "platform/sound/wav.h"

#include <cstring>

namespace platform::sound {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint16_t kFormatPcm = 1;

}  // namespace

std::uint32_t WavImage::duration_ms() const {
  if (!format.rate) return 0;
  // Rounds up in 64 bits: 1601 frames at 8000 a second give (1601000 + 7999) / 8000 = 201 ms.
  std::uint64_t ms = (static_cast<std::uint64_t>(frames()) * 1000 + format.rate - 1) / format.rate;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
}

std::optional<std::size_t> riff_image_size(const void* data, std::size_t available) {
  if (!data || available < 12) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return std::nullopt;
  return static_cast<std::size_t>(le32(p + 4)) + 8;
}

std::optional<WavImage> parse_wav(const void* data, std::size_t size) {
  auto riff = riff_image_size(data, size);
  // A claimed size below 12 would put `end` before `at`, and the unsigned `end - at` would wrap.
  if (!riff || *riff < 12) return std::nullopt;
  const auto* p = static_cast<const std::uint8_t*>(data);
  const std::size_t end = *riff < size ? *riff : size;
  std::size_t at = 12;
  std::optional<WavFormat> format;
  while (end - at >= 8) {
    const std::uint8_t* id = p + at;
    const std::size_t chunk = le32(p + at + 4);
    at += 8;
    const std::size_t left = end - at;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (chunk < 16 || chunk > left || le16(p + at) != kFormatPcm) return std::nullopt;
      WavFormat f;
      f.channels = le16(p + at + 2);
      f.rate = le32(p + at + 4);
      f.block_align = le16(p + at + 12);
      f.bits = le16(p + at + 14);
      if (f.channels < 1 || f.channels > 8 || f.rate < 1 || f.rate > 384000) return std::nullopt;
      if (f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32) return std::nullopt;
      // Stereo at 16 bits must say 4. The match also keeps the alignment above zero for the
      // division below.
      if (f.block_align != f.channels * (f.bits / 8)) return std::nullopt;
      format = f;
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (!format) return std::nullopt;
      WavImage image;
      image.format = *format;
      image.samples = p + at;
      const std::size_t bytes = chunk < left ? chunk : left;
      // Drops a partial last frame: 1499 bytes at 2 a frame become 1498.
      image.bytes = bytes - bytes % format->block_align;
      return image;
    }
    if (chunk > left) return std::nullopt;
    at += chunk + (chunk & 1);  // chunks are padded to an even size
    // The padding byte may lie past the end, and `end - at` would then wrap.
    if (at > end) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace platform::sound
