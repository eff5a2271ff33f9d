// Pictures written as text (".pix"), so that the packages' images are reviewed like code:
//
//   pix 240 144                 width and height
//   . #FF00FF                   palette: one character, a colour (at most 256 of them)
//   k #000000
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
  std::vector<std::uint8_t> pixels;    // palette indices, rows top to bottom
};

bool parse_picture(const std::string& text, Picture& picture, std::string& error);

// An 8-bit palette BMP (bottom-up rows padded to 4 bytes, 256-entry colour table).
std::vector<std::uint8_t> encode_bmp8(const Picture& picture);
// An 8-bit palette PNG; magenta (#FF00FF) entries are fully transparent.
bool encode_png8(const Picture& picture, std::vector<std::uint8_t>& out, std::string& error);

}  // namespace package_tool
