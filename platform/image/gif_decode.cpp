// GIF pictures through giflib: the first frame, drawn on the logical screen at its offset, its
// transparent index (from the graphic control block before it) and the screen outside the
// frame left transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/image/image_decode.h"
#include "platform/image/picture_rows.h"

namespace platform::image {

namespace {

struct GifRead {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<GifRead*>(gif->UserData);
  const std::size_t n = std::min<std::size_t>(length > 0 ? static_cast<std::size_t>(length) : 0, r->data.size() - r->at);
  std::memcpy(out, r->data.data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

Result<void> first_frame(GifFileType* gif, PictureRows& rows, const Limits& limits, int transparent) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return Error{ERROR_INVALID_DATA};
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return Error{ERROR_INVALID_DATA};
  const int width = gif->SWidth > 0 ? gif->SWidth : d.Left + d.Width;
  const int height = gif->SHeight > 0 ? gif->SHeight : d.Top + d.Height;
  if (!limits.allows(static_cast<std::uint64_t>(d.Width), static_cast<std::uint64_t>(d.Height)) ||
      !limits.allows(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return Error{ERROR_NOT_ENOUGH_MEMORY};
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || !map->Colors || map->ColorCount <= 0) return Error{ERROR_INVALID_DATA};
  std::uint32_t palette[256];  // the transparent index and indices past the map: 0 and black
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = i < map->ColorCount ? map->Colors[i] : GifColorType{0, 0, 0};
    palette[i] = i == transparent ? 0 : 0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
  }
  // Interlaced frames send every eighth row from 0, every eighth from 4, every fourth from 2,
  // then every second from 1: those rows go into the whole picture; the others come in order.
  if (DWORD e = rows.start(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), !d.Interlace))
    return Error{e};
  std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
  const int columns = std::min(d.Width, width - d.Left);
  auto frame_row = [&](int y) {  // the frame's row y, read and drawn on the screen row it falls on
    if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return false;
    const int sy = d.Top + y;
    if (sy >= height || columns <= 0) return true;
    auto* out = reinterpret_cast<std::uint32_t*>(rows.row(static_cast<std::uint32_t>(sy))) + d.Left;
    for (int x = 0; x < columns; ++x) out[x] = palette[line[static_cast<std::size_t>(x)]];
    return true;
  };
  if (d.Interlace) {
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = kStart[pass]; y < d.Height; y += kStep[pass])
        if (!frame_row(y)) return Error{ERROR_INVALID_DATA};
    return {};  // the screen outside the frame stays transparent (the picture starts cleared)
  }
  if (rows.use_palette(palette)) {  // straight into the section
    for (int sy = 0; sy < height; ++sy) {
      const bool in_frame = sy >= d.Top && sy - d.Top < d.Height;
      if (in_frame && DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return Error{ERROR_INVALID_DATA};
      rows.put_index_row(static_cast<std::uint32_t>(sy), line.data(), d.Left, in_frame ? std::max(columns, 0) : 0);
    }
  } else {
    for (int sy = 0; sy < height; ++sy) {
      auto* out = reinterpret_cast<std::uint32_t*>(rows.row(static_cast<std::uint32_t>(sy)));
      const bool in_frame = sy >= d.Top && sy - d.Top < d.Height;
      if (!in_frame || d.Left > 0 || columns < width) std::fill(out, out + width, 0u);
      if (in_frame && !frame_row(sy - d.Top)) return Error{ERROR_INVALID_DATA};
      rows.written(static_cast<std::uint32_t>(sy));
    }
  }
  for (int y = height - d.Top; y < d.Height; ++y)  // the frame's rows below the screen
    if (y >= 0 && !frame_row(y)) return Error{ERROR_INVALID_DATA};
  return {};
}

}  // namespace

Result<void> read_gif_rows(std::span<const std::uint8_t> data, PictureRows& rows, const Limits& limits) {
  GifRead r{data, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&r, read_bytes, &error));
  if (!gif) return Error{ERROR_INVALID_DATA};
  // The screen's size comes first: refuse what the limits do not allow before any frame.
  if (gif->SWidth > 0 && gif->SHeight > 0 &&
      !limits.allows(static_cast<std::uint64_t>(gif->SWidth), static_cast<std::uint64_t>(gif->SHeight)))
    return Error{ERROR_NOT_ENOUGH_MEMORY};
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return Error{ERROR_INVALID_DATA};
    switch (type) {
      case IMAGE_DESC_RECORD_TYPE: return first_frame(gif.get(), rows, limits, transparent);
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return Error{ERROR_INVALID_DATA};
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
          GraphicsControlBlock gcb;
          if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        while (block) {
          if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return Error{ERROR_INVALID_DATA};
        }
        break;
      }
      case TERMINATE_RECORD_TYPE: return Error{ERROR_INVALID_DATA};  // no frame at all
      default: return Error{ERROR_INVALID_DATA};
    }
  }
}

Result<Picture> decode_gif(std::span<const std::uint8_t> data, const Limits& limits) {
  return picture_from(limits, [&](PictureRows& rows) { return read_gif_rows(data, rows, limits); });
}

}  // namespace platform::image
