// Arbitrary bytes to the picture decoders: whatever they hold, decoding reads only the data,
// allocates within the limits and either fails or yields a picture of the size it names.
#include <cstddef>
#include <cstdint>

#include "platform/image/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits keep each run fast; the checks are the same at any size.
  const platform::image::Limits limits{std::uint64_t{1} << 20, 4096, std::size_t{1} << 22};
  auto picture = platform::image::decode(std::span(data, size), limits);
  if (!picture) return 0;
  if (picture->argb.size() != static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height))
    __builtin_trap();
  platform::image::BitmapOptions options;
  options.bit_depth = size % 2 ? 16 : 24;
  options.max_width = 64;
  options.max_height = 64;
  auto bitmap = platform::image::make_bitmap(*picture, options, limits);
  if (bitmap) DeleteObject(*bitmap);
  return 0;
}
