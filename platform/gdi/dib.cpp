/*
 * Turns an untyped bitmap header into a checked DibLayout. The steps depend on each other: the
 * header gives size and row order, compression and depth give the format and where the colour
 * table starts, and the table is copied last, once it is known to fit in the buffer.
 */
#include "platform/gdi/dib.h"

#include <cstring>

namespace platform {

namespace {

Error invalid() { return Error{ERROR_INVALID_PARAMETER}; }

}  // namespace

Result<DibLayout> parse_dib(const void* info, std::size_t size, UINT usage) {
  if (!info || size < sizeof(BITMAPINFOHEADER)) return invalid();
  DibLayout d;
  // Copied out because the caller's bytes need not be aligned for the structure.
  std::memcpy(&d.header, info, sizeof(d.header));
  const BITMAPINFOHEADER& h = d.header;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > size || h.biPlanes != 1) return invalid();
  if (usage != DIB_RGB_COLORS) return invalid();
  // INT32_MIN is refused because it has no positive counterpart. Otherwise the sign gives the row
  // order: -320 means 320 rows, top row first.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return invalid();
  d.width = h.biWidth;
  d.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  d.order = h.biHeight < 0 ? RowOrder::TopDown : RowOrder::BottomUp;

  const auto* bytes = static_cast<const std::uint8_t*>(info);
  std::size_t table_at = h.biSize;
  const bool bitfields = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(bitfields && (h.biBitCount == 16 || h.biBitCount == 32))) return invalid();
  if (bitfields) {
    // Masks follow a 40-byte header; longer headers carry them in the same place, so a longer
    // header must be long enough to hold them.
    if (h.biSize != 40 && h.biSize < 40 + sizeof(d.masks)) return invalid();
    if (size < 40 + sizeof(d.masks)) return invalid();
    std::memcpy(d.masks, bytes + 40, sizeof(d.masks));
    // After a 40-byte header the masks push the colour table to byte 52; a longer header already
    // counts them in biSize.
    if (h.biSize == 40) table_at += sizeof(d.masks);
  }
  switch (h.biBitCount) {
    case 1: d.format = PixelFormat::Mono1; break;
    case 4: d.format = PixelFormat::Indexed4; break;
    case 8: d.format = PixelFormat::Indexed8; break;
    case 24: d.format = PixelFormat::Rgb24; break;
    case 16:
      if (!bitfields || (d.masks[0] == 0x7C00 && d.masks[1] == 0x03E0 && d.masks[2] == 0x001F)) {
        d.format = PixelFormat::Rgb555;
        // The masks are filled in even when the header had none, so a 16-bit layout carries masks
        // that match its format.
        d.masks[0] = 0x7C00, d.masks[1] = 0x03E0, d.masks[2] = 0x001F;
      } else if (d.masks[0] == 0xF800 && d.masks[1] == 0x07E0 && d.masks[2] == 0x001F) {
        d.format = PixelFormat::Rgb565;
      } else {
        return invalid();
      }
      break;
    case 32:
      if (bitfields && !(d.masks[0] == 0xFF0000 && d.masks[1] == 0xFF00 && d.masks[2] == 0xFF)) return invalid();
      d.format = PixelFormat::Rgb32;
      d.masks[0] = 0xFF0000, d.masks[1] = 0xFF00, d.masks[2] = 0xFF;
      break;
    default: return invalid();
  }
  if (d.width > Surface::kMaxSide || d.height > Surface::kMaxSide) return Error{ERROR_NOT_ENOUGH_MEMORY};
  if (!Surface::fits(d.width, d.height, d.format)) return Error{ERROR_NOT_ENOUGH_MEMORY};
  d.stride = Surface::stride_for(d.width, d.format);
  d.image_bytes = static_cast<std::size_t>(d.stride) * static_cast<std::size_t>(d.height);

  std::size_t colours = 0;
  if (h.biBitCount <= 8) {
    const std::size_t most = std::size_t{1} << h.biBitCount;
    // Zero means a full table: 16 entries at 4 bits.
    colours = h.biClrUsed ? h.biClrUsed : most;
    if (colours > most) return invalid();
  }
  // table_at is compared first so that the subtraction cannot wrap below zero.
  if (table_at > size || colours * sizeof(RGBQUAD) > size - table_at) return invalid();
  d.info_bytes = table_at + colours * sizeof(RGBQUAD);
  for (std::size_t i = 0; i < colours; ++i) {
    RGBQUAD q;
    std::memcpy(&q, bytes + table_at + i * sizeof(RGBQUAD), sizeof(q));
    // Repacked as 0x00RRGGBB: red 1, green 2, blue 3 gives 0x010203.
    d.palette.push_back((static_cast<std::uint32_t>(q.rgbRed) << 16) | (q.rgbGreen << 8) | q.rgbBlue);
  }
  return d;
}

}  // namespace platform
