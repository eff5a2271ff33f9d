/*
 * Reads a picture written as text and encodes it as an 8-bit BMP or PNG in memory. parse_picture
 * takes the header, the palette and the rows in that order and fills a Picture with palette
 * indices; the two encoders both start from that Picture. They don't check it, so width, height,
 * palette and pixels must agree as parse_picture leaves them. Failures come back as false with a
 * text in error.
 */
#include "tools/package/picture.h"

#include <png.h>

#include <array>
#include <map>
#include <sstream>

namespace package_tool {

namespace {

// What a see-through pixel holds where the format has no alpha: the key colour that the
// programs drawing these pictures leave out.
constexpr std::uint32_t kSeeThrough = 0xFF00FF;

// Takes "#" and six hexadecimal digits in either case; each digit moves the value up four bits, so
// "#FF8000" gives 0xFF8000. On false, colour may hold a part of the value.
bool parse_colour(const std::string& s, std::uint32_t& colour) {
  if (s.size() != 7 || s[0] != '#') return false;
  colour = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    colour = colour << 4 | static_cast<std::uint32_t>(v);
  }
  return true;
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low byte first, whatever the byte order of the machine: 1086 (0x43E) becomes 3E 04 00 00.
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

// Appends to palette, clear and pixels without emptying them, so picture must come in fresh; on
// false it may be half filled.
bool parse_picture(const std::string& text, Picture& picture, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  if (!std::getline(in, line)) return fail("empty picture");
  ++number;
  {
    std::istringstream head(line);
    std::string magic;
    if (!(head >> magic >> picture.width >> picture.height) || magic != "pix") return fail("expected \"pix WIDTH HEIGHT\"");
    // The limit keeps the 32-bit sizes in encode_bmp8 far from overflow: 4096 x 4096 is 16 MiB of
    // pixels.
    if (picture.width <= 0 || picture.height <= 0 || picture.width > 4096 || picture.height > 4096)
      return fail("size out of range");
  }
  std::map<char, std::uint8_t> index;
  while (std::getline(in, line)) {
    ++number;
    if (line == "---") break;
    if (line.size() < 3 || line[1] != ' ') return fail("expected \"C #RRGGBB\" or \"C none\"");
    std::uint32_t colour = kSeeThrough;
    const bool none = line.substr(2) == "none";
    if (!none && !parse_colour(line.substr(2), colour)) return fail("bad colour");
    if (index.count(line[0])) return fail("palette character used twice");
    // Checked before the entry is added, so the highest index is 255 and the cast to a byte below
    // loses nothing.
    if (picture.palette.size() == 256) return fail("more than 256 colours");
    index[line[0]] = static_cast<std::uint8_t>(picture.palette.size());
    picture.palette.push_back(colour);
    picture.clear.push_back(none);
  }
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
  for (int row = 0; row < picture.height; ++row) {
    if (!std::getline(in, line)) return fail("missing rows");
    ++number;
    // Blanks and a carriage return count as characters of the row.
    if (line.size() != static_cast<std::size_t>(picture.width)) return fail("row width differs");
    for (char c : line) {
      auto it = index.find(c);
      if (it == index.end()) return fail(std::string("character '") + c + "' not in the palette");
      picture.pixels.push_back(it->second);
    }
  }
  while (std::getline(in, line))
    if (!line.empty()) return fail("rows after the last one");
  return true;
}

std::vector<std::uint8_t> encode_bmp8(const Picture& p) {
  // Rounds the row up to a multiple of 4: width 3 gives 4, 5 gives 8, 240 stays 240.
  const std::uint32_t stride = (static_cast<std::uint32_t>(p.width) + 3) & ~3u;
  const std::uint32_t bits_offset = 14 + 40 + 256 * 4;
  const std::uint32_t image_size = stride * static_cast<std::uint32_t>(p.height);
  std::vector<std::uint8_t> b;
  b.reserve(bits_offset + image_size);
  b.push_back('B');
  b.push_back('M');
  put32(b, bits_offset + image_size);
  put32(b, 0);
  put32(b, bits_offset);
  put32(b, 40);
  put32(b, static_cast<std::uint32_t>(p.width));
  put32(b, static_cast<std::uint32_t>(p.height));  // positive: bottom-up
  put16(b, 1);
  put16(b, 8);
  put32(b, 0);  // BI_RGB
  put32(b, image_size);
  put32(b, 2835);
  put32(b, 2835);
  put32(b, 0);  // all 256 colours
  put32(b, 0);
  // The header promises 256 colours and bits_offset counts on them, so a short palette is filled
  // up with black. The bytes go blue, green, red, zero.
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint32_t c = i < p.palette.size() ? p.palette[i] : 0;
    b.push_back(static_cast<std::uint8_t>(c));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
    b.push_back(static_cast<std::uint8_t>(c >> 16));
    b.push_back(0);
  }
  for (int row = p.height - 1; row >= 0; --row) {
    const std::uint8_t* src = &p.pixels[static_cast<std::size_t>(row) * p.width];
    b.insert(b.end(), src, src + p.width);
    b.insert(b.end(), stride - p.width, 0);
  }
  return b;
}

bool encode_png8(const Picture& p, std::vector<std::uint8_t>& out, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) {
    error = "no memory for the PNG encoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so a
  // later libpng call that fails ends in this block.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "PNG encoding failed";
    return false;
  }
  out.clear();
  png_set_write_fn(
      png, &out,
      [](png_structp s, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(s));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (std::uint32_t c : p.palette)
    palette.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  std::vector<png_byte> alpha;
  // tRNS holds one alpha per palette entry and may be shorter than the palette, the rest being
  // opaque. Trailing 255s are therefore cut: 255, 0, 255 becomes 255, 0, and an all-opaque palette
  // leaves no chunk at all.
  for (std::size_t i = 0; i < p.palette.size(); ++i) alpha.push_back(i < p.clear.size() && p.clear[i] ? 0 : 255);
  while (!alpha.empty() && alpha.back() == 255) alpha.pop_back();
  if (!alpha.empty()) png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
  png_write_info(png, info);
  for (int row = 0; row < p.height; ++row)
    png_write_row(png, const_cast<png_bytep>(&p.pixels[static_cast<std::size_t>(row) * p.width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace package_tool
