// WAV images come from pages and servers: the parser must stay inside the bytes it is given.
#include <cstddef>
#include <cstdint>

#include "platform/sound/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto image = platform::sound::parse_wav(data, size)) {
    volatile std::uint8_t sink = 0;
    for (std::size_t i = 0; i < image->bytes; i += 97) sink = sink + image->samples[i];
    (void)image->duration_ms();
  }
  return 0;
}
