// Image_CellTo4BitBmp over arbitrary sheet bytes: the first four bytes choose the cell width,
// the cell height and the cell number, the rest is the sheet.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nav/applet/image/image_util.h"
#include "nav/env/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int width = data[0], height = data[1], cell = data[2] | data[3] << 8;
  // The sheet in a block of its own, so that a read past its end is seen.
  const std::size_t sheet_size = size - 4;
  auto* sheet = new std::uint8_t[sheet_size ? sheet_size : 1];
  std::memcpy(sheet, data + 4, sheet_size);
  std::int32_t out_size = 0;
  if (std::uint8_t* out = Image_CellTo4BitBmp(sheet, static_cast<std::uint32_t>(sheet_size), width, height, cell, &out_size)) {
    // The output is as long as its header says.
    const std::uint8_t* f = out + kImagePrefixSize;
    const std::uint32_t file = f[2] | f[3] << 8 | f[4] << 16 | static_cast<std::uint32_t>(f[5]) << 24;
    if (file + kImagePrefixSize != static_cast<std::uint32_t>(out_size)) __builtin_trap();
    Helper_Free(out);
  }
  delete[] sheet;
  return 0;
}
