// RIFF WAV images in memory: the PCM format and where the samples are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::sound {

struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;  // frames per second
  std::uint16_t bits = 0;  // per sample: 8, 16, 24 or 32
  std::uint16_t block_align = 0;  // bytes per frame
};

struct WavImage {
  WavFormat format;
  const std::uint8_t* samples = nullptr;
  std::size_t bytes = 0;  // whole frames only

  std::size_t frames() const { return format.block_align ? bytes / format.block_align : 0; }
  // How long the samples last, rounded up to the millisecond.
  std::uint32_t duration_ms() const;
};

// The RIFF chunk's own size (the 8-byte header included), nullopt when `data` (at least
// `available` bytes, 12 read) does not begin "RIFF" .. "WAVE".
std::optional<std::size_t> riff_image_size(const void* data, std::size_t available);

// Parses a PCM WAV image of `size` bytes: the "fmt " chunk (format 1, 1 to 8 channels, 8, 16,
// 24 or 32 bits, a block alignment that matches) before the "data" chunk. A data chunk that
// claims more than the image holds is cut to what it holds. nullopt for anything else.
std::optional<WavImage> parse_wav(const void* data, std::size_t size);

}  // namespace platform::sound
