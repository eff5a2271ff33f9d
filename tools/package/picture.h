// Pictures written as text (".pix"), so that the packages' images are reviewed like code:
//
//   pix 240 144                 width and height
//   . #FF00FF                   palette: one character, a colour (at most 256 of them), or
//   k #000000                   "none" for see-through pixels (magenta in a BMP, alpha 0 in a PNG)
//   t none
//   ---                         then one row per line, top row first, one character a pixel
//   ....kkkk....
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace package_tool {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  std::vector<bool> clear;             // per palette entry: see-through ("none")
  std::vector<std::uint8_t> pixels;    // palette indices, rows top to bottom
};

bool parse_picture(const std::string& text, Picture& picture, std::string& error);

// An 8-bit palette BMP (bottom-up rows padded to 4 bytes, 256-entry colour table).
std::vector<std::uint8_t> encode_bmp8(const Picture& picture);
// An 8-bit palette PNG; the see-through entries get alpha 0.
bool encode_png8(const Picture& picture, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace package_tool
