// The blit engine: copies a rectangle of a source surface (nearest-neighbour scaled, mirrored)
// through a ternary raster operation with a pattern and the destination, optionally choosing
// between two operations by a 1-bit mask and leaving out source pixels of a key colour.
// Source pixels are converted to the destination's raw values first:
//  - a monochrome device bitmap paints its 0 bits in the destination's text colour and its 1
//    bits in the destination's background colour;
//  - a colour source drawn into a monochrome device bitmap gives 1 where it has the source's
//    background colour and 0 elsewhere;
//  - otherwise colours are matched (exactly for direct formats, nearest entry for indexed).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi/pixels.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/surface.h"

namespace platform::blit {

struct Request {
  Surface* dest = nullptr;
  raster::Rect clip;       // within the destination surface
  raster::Rect dest_rect;  // normalised (left < right, top < bottom)
  bool dest_mono_by_bk = false;
  Rgb dest_text = 0, dest_bk = 0xFFFFFF;

  const Surface* source = nullptr;  // null when the operation uses no source
  raster::Rect source_rect;         // normalised; may reach outside the source
  bool flip_x = false, flip_y = false;
  bool source_mono_by_dc = false;
  Rgb source_bk = 0xFFFFFF;

  std::uint8_t fore = 0xCC;  // where the mask bit is 1, and everywhere without a mask
  std::uint8_t back = 0xCC;  // where the mask bit is 0
  const Surface* mask = nullptr;
  int mask_x = 0, mask_y = 0;

  std::optional<Rgb> key;  // source colour left out

  const raster::Paint* pattern = nullptr;  // in destination raw values
};

// Pixels whose source (or mask) position falls outside the source (or mask) are left alone.
void run(const Request& r);

}  // namespace platform::blit
