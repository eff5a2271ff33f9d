// GIF pictures through giflib: the first frame, drawn on the logical screen at its offset, its
// transparent index (from the graphic control block before it) and the screen outside the
// frame left transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/image/image_decode.h"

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

Result<Picture> first_frame(GifFileType* gif, const Limits& limits, int transparent) {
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

  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
  // Interlaced frames send every eighth row from 0, every eighth from 4, every fourth from 2,
  // then every second from 1.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return Error{ERROR_INVALID_DATA};
      const int sy = d.Top + y;
      if (sy >= height) continue;
      std::uint32_t* out = picture.argb.data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(width);
      for (int x = 0; x < d.Width && d.Left + x < width; ++x) {
        const int index = line[static_cast<std::size_t>(x)];
        if (index == transparent) continue;
        const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
        out[d.Left + x] = 0xFF000000u | (std::uint32_t{c.Red} << 16) | (std::uint32_t{c.Green} << 8) | c.Blue;
      }
    }
  }
  return picture;
}

}  // namespace

Result<Picture> decode_gif(std::span<const std::uint8_t> data, const Limits& limits) {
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
      case IMAGE_DESC_RECORD_TYPE: return first_frame(gif.get(), limits, transparent);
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

}  // namespace platform::image
