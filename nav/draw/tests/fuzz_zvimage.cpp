// Arbitrary bytes to the picture decoder: whatever they hold, it reads only the data,
// allocates within the limits and either gives nothing or a picture whose buffer matches the
// size it names; the colour bitmap and the mask are made from it as the image object does.
#include <cstddef>
#include <cstdint>

#include "nav/draw/zvimage_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits keep each run fast; the checks are the same at any size.
  const platform::image::Limits limits{std::uint64_t{1} << 16, 1024, std::size_t{1} << 22};
  auto p = nav::zvimage::decode(std::span(data, size), limits);
  if (!p) return 0;
  if (p->width == 0 || p->height == 0 || p->stride != (p->width * 2 + 3) / 4 * 4 ||
      p->pixels.size() != static_cast<std::size_t>(p->stride) * p->height)
    __builtin_trap();
  if (HBITMAP dib = nav::zvimage::create_colour_dib(nullptr, p->pixels.data(), p->width, p->height, p->stride, 16)) DeleteObject(dib);
  if (HBITMAP mask = nav::zvimage::create_mask(nullptr, p->pixels.data(), p->width, p->height, p->stride)) DeleteObject(mask);
  return 0;
}
