// Picture routines of the applet: capture display, BMP encoders, the icon-sheet cutter, images
// from bytes and the scaled, clipped and rotated drawing.
#include "nav/applet/image/image_util.h"

#include <cstring>
#include <new>

#include "nav/draw/zvmath.h"
#include "nav/env/class_ids.h"
#include "nav/env/helpers.h"
#include "nav/shell/shell.h"
#include "nav/shell/streams.h"

namespace {

// ---- capture display ----

struct CaptureDisplayOps : IDisplayOps {
  // One slot more than IDisplayOps declares; it is answered here with success and not passed on.
  int (*Reserved23)(IDisplay* self);
};

// Stands in for a display so that an image's drawing can be caught: a blit is kept as a bitmap
// reference, other calls go to the wrapped display. Its ops pointer leads to its own table, so the
// object must not be copied or moved.
struct CaptureDisplay : IDisplay {
  std::int32_t refs;
  IBitmap* captured;  // referenced; null until a blit
  IDisplay* wrapped;  // the shell's display, referenced
  CaptureDisplayOps table;
};

// An unchecked cast, valid only for displays made by CaptureDisplay_New.
CaptureDisplay* capture_of(IDisplay* d) { return static_cast<CaptureDisplay*>(d); }
IDisplay* wrapped_of(IDisplay* d) { return capture_of(d)->wrapped; }

// The destructor is called by hand because the object was built with placement new in a block from
// NAV_ALLOC, which Helper_Free then returns.
std::uint32_t capture_release(IBase* base) {
  auto* c = capture_of(static_cast<IDisplay*>(base));
  if (--c->refs > 0) return static_cast<std::uint32_t>(c->refs);
  Nav_ReleaseAndClear(c->wrapped);
  // A bitmap nobody took goes with the display.
  Nav_ReleaseAndClear(c->captured);
  c->~CaptureDisplay();
  Helper_Free(c);
  return 0;
}

// No pixels are copied, and position, size and raster operation are ignored. Of several blits the
// last one wins.
int capture_blit(IDisplay* d, int, int, int, int, IBitmap* source, int, int, int) {
  auto* c = capture_of(d);
  // The new reference is taken before the old one is dropped: if the same bitmap is blitted twice,
  // the other order could free it in between.
  Nav_AddRef(source);
  Nav_ReleaseAndClear(c->captured);
  c->captured = source;
  return NAV_SUCCESS;
}

CaptureDisplayOps capture_table(const IDisplayOps& inner) {
  CaptureDisplayOps t{};
  // The slots the shell's display leaves empty stay empty; the others go to it.
  static_cast<IDisplayOps&>(t) = inner;
  t.AddRef = IBase_AddRef;
  t.Release = capture_release;
  // Each forwarding entry swaps in the wrapped display, since the shell's functions expect their
  // own object and not this one.
  t.GetFontMetrics = [](IDisplay* d, int font, int* a, int* b) { return IDisplay_GetFontMetrics(wrapped_of(d), font, a, b); };
  t.MeasureTextEx = [](IDisplay* d, int font, const char16_t* text, int count, int max, int* fit) {
    return IDisplay_MeasureTextEx(wrapped_of(d), font, text, count, max, fit);
  };
  t.DrawText = [](IDisplay* d, int font, const char16_t* text, int count, int x, int y, const NavRect* r, std::uint32_t f) {
    return IDisplay_DrawText(wrapped_of(d), font, text, count, x, y, r, f);
  };
  t.DrawRect = [](IDisplay* d, const NavRect* r, NavRGB frame, NavRGB fill, std::uint32_t f) {
    return IDisplay_DrawRect(wrapped_of(d), r, frame, fill, f);
  };
  t.BitBlt = capture_blit;
  t.Update = [](IDisplay* d, int deferred) { return IDisplay_Update(wrapped_of(d), deferred); };
  if (inner.Backlight) t.Backlight = [](IDisplay* d, int on) { return IDisplay_Backlight(wrapped_of(d), on); };
  if (inner.SetColor) t.SetColor = [](IDisplay* d, int item, NavRGB c) { return IDisplay_SetColor(wrapped_of(d), item, c); };
  if (inner.FillRect) t.FillRect = [](IDisplay* d, NavRect* r, int frame, NavRGB c) { return IDisplay_FillRect(wrapped_of(d), r, frame, c); };
  t.SetDestination = [](IDisplay* d, IBitmap* b) { return IDisplay_SetDestination(wrapped_of(d), b); };
  t.GetDestination = [](IDisplay* d) { return IDisplay_GetDestination(wrapped_of(d)); };
  t.GetDeviceBitmap = [](IDisplay* d, IBitmap** out) { return IDisplay_GetDeviceBitmap(wrapped_of(d), out); };
  t.SetFont = [](IDisplay* d, int font, IFont* value) { return IDisplay_SetFont(wrapped_of(d), font, value); };
  t.SetClipRect = [](IDisplay* d, const NavRect* r) { return IDisplay_SetClipRect(wrapped_of(d), r); };
  t.GetClipRect = [](IDisplay* d, NavRect* r) { return IDisplay_GetClipRect(wrapped_of(d), r); };
  if (inner.Nop) t.Nop = [](IDisplay* d) { return NavOps<IDisplayOps>(wrapped_of(d))->Nop(wrapped_of(d)); };
  t.Reserved23 = [](IDisplay*) -> int { return NAV_SUCCESS; };
  return t;
}

// ---- BMP writing ----

void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}
std::uint32_t get16(const std::uint8_t* p) { return p[0] | static_cast<std::uint32_t>(p[1]) << 8; }
std::uint32_t get32(const std::uint8_t* p) { return get16(p) | get16(p + 2) << 16; }

// Sizes are reported in a signed 32-bit value, so a larger buffer could not be described.
constexpr std::int64_t kLargestBuffer = 0x7FFFFFFF;

// Rounds bits up to bytes, then bytes up to a multiple of four. A 4-bit row of 5 pixels has 20
// bits, so 3 bytes, padded to 4; at 24 bits it has 15, padded to 16.
std::int64_t padded_row(std::int64_t bits, std::int64_t width) { return ((bits * width + 7) / 8 + 3) & ~std::int64_t{3}; }

// The two BMP headers take 14 + 40 = 54 bytes. Colour masks or a palette follow: 70 in all for 16
// bits, 1078 for 8 and 118 for 4. A result of 0 marks a depth the encoders do not take.
std::uint32_t header_size_for(int bits) {
  switch (bits) {
    case 24: return 54;
    case 16: return 70;
    case 8: return 54 + 256 * 4;
    case 4: return 54 + 16 * 4;
  }
  return 0;
}

// A cleared buffer with the media prefix and the BMP headers of a width x height picture, or
// null when it cannot be had. *row receives the padded row size.
std::uint8_t* new_bmp(int bits, std::int64_t width, std::int64_t height, std::int32_t* size, std::int64_t* row) {
  const std::uint32_t header = header_size_for(bits);
  *row = padded_row(bits, width);
  // Computed in 64 bits, so that the limit is tested on the true size before anything is narrowed.
  const std::int64_t file = header + *row * height;
  const std::int64_t total = kImagePrefixSize + file;
  if (header == 0 || width < 1 || height < 1 || total > kLargestBuffer) return nullptr;
  auto* out = static_cast<std::uint8_t*>(NAV_ALLOC(static_cast<std::size_t>(total)));
  if (!out) return nullptr;
  // The prefix starts with its own length; the media type follows at offset 2, and the 10 bytes
  // include its terminator.
  out[0] = static_cast<std::uint8_t>(kImagePrefixSize);
  std::memcpy(out + 2, "image/bmp", 10);
  std::uint8_t* bmp = out + kImagePrefixSize;
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The file size leaves out the media prefix, while the size given to the caller includes it.
  put32(bmp + 2, static_cast<std::uint32_t>(file));
  put32(bmp + 10, header);
  put32(bmp + 14, 40);
  put32(bmp + 18, static_cast<std::uint32_t>(width));
  // A positive height means rows stored from the bottom up, which the callers follow when they
  // fill in pixels.
  put32(bmp + 22, static_cast<std::uint32_t>(height));
  put16(bmp + 26, 1);
  put16(bmp + 28, static_cast<std::uint32_t>(bits));
  // Compression 3 says that colour masks follow the header; 0 is plain uncompressed data.
  put32(bmp + 30, bits == 16 ? 3 : 0);
  if (size) *size = static_cast<std::int32_t>(total);
  return out;
}

// ---- drawing helpers ----

IBitmap* new_keyed_bitmap(IBitmap* like, int width, int height) {
  // The new bitmap takes its format from `like` and belongs to the caller. Magenta is its
  // transparent colour, so areas left as fill_magenta painted them do not show in a transparent
  // blit.
  IBitmap* made = nullptr;
  if (!like || IBitmap_CreateCompatibleBitmap(like, &made, width, height) != NAV_SUCCESS) return nullptr;
  IBitmap_SetTransparencyColor(made, IBitmap_RGBToNative(made, NAV_RGB_MAGENTA));
  return made;
}

// Fills `bitmap` with magenta through the display, which is left on `restore` with no clip
// rectangle of its own (callers that keep one set it again).
void fill_magenta(IDisplay* display, IBitmap* bitmap, int width, int height, IBitmap* restore) {
  IDisplay_SetDestination(display, bitmap);
  // A clip rectangle left from the earlier destination would keep part of the bitmap from being
  // filled.
  IDisplay_SetClipRect(display, nullptr);
  const NavRect all{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
  IDisplay_DrawRect(display, &all, NAV_RGB_MAGENTA, NAV_RGB_MAGENTA, NAV_RECT_FILL);
  IDisplay_SetDestination(display, restore);
}

// The caller releases the result, which is null when the bitmap offers no transform.
ITransform* transform_on(IBitmap* bitmap) {
  void* out = nullptr;
  if (!bitmap || IBitmap_QueryInterface(bitmap, CLSID_TRANSFORM, &out) != NAV_SUCCESS) return nullptr;
  return static_cast<ITransform*>(out);
}

// The part of [position, position + extent * m) that the clip span [clip, clip + clip_extent)
// keeps, in source pixels: first source pixel, count, and where it lands.
struct Span {
  int first, count, at;
};
// For position -10, extent 20, m 2 and a clip from 0 of 15: first is 5, count 15 and at 0; the end
// at 30 is 15 too far, which takes off 15 / 2 = 7 and leaves 8. Division rounds down, so a source
// pixel partly inside at the far edge is kept. A count of zero or less means nothing is visible,
// and callers must test for it.
Span clip_span(int position, int extent, int m, int clip, int clip_extent) {
  Span s{0, extent, position};
  if (position < clip) {
    s.first = (clip - position) / m;
    s.count = extent - s.first;
    s.at = clip;
  }
  if (extent * m + position > clip + clip_extent) s.count -= (extent * m - clip_extent - clip + position) / m;
  return s;
}

// Zero stands for a factor that cannot be drawn. Factor 1 is among them, so Image_DrawScaled deals
// with it beforehand.
int scale_code_for(int m) { return m == 2 ? 8 : m == 4 ? 16 : m == 8 ? 24 : 0; }

}  // namespace

// The caller gets the only reference, and its release also releases the wrapped display and a
// bitmap still held.
int CaptureDisplay_New(IShell* shell, IDisplay** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell) return NAV_EFAILED;
  // Memory comes first, so that a failed allocation leaves no display instance to release.
  void* block = NAV_ALLOC(sizeof(CaptureDisplay));
  if (!block) return NAV_ENOMEMORY;
  void* display = nullptr;
  if (IShell_CreateInstance(shell, CLSID_DISPLAY1, &display) != NAV_SUCCESS || !display) {
    Helper_Free(block);
    return NAV_EFAILED;
  }
  auto* c = new (block) CaptureDisplay{};
  c->refs = 1;
  c->wrapped = static_cast<IDisplay*>(display);
  c->table = capture_table(*NavOps<IDisplayOps>(c->wrapped));
  // Set only after the table is filled and the object is at its final address.
  c->ops = &c->table;
  *out = c;
  return NAV_SUCCESS;
}

// The image is drawn once into a capture display, and the bitmap it blits is the result. The
// caller must release that bitmap. `restore` becomes the image's display afterwards, whatever it
// had before.
int Image_GetBitmap(IShell* shell, IDisplay* restore, IImage* image, IBitmap** out) {
  if (!shell || !image || !out) return NAV_EMISSINGARG;
  *out = nullptr;
  IDisplay* capture = nullptr;
  if (CaptureDisplay_New(shell, &capture) != NAV_SUCCESS) return NAV_ENOMEMORY;
  IImage_SetParm(image, IPARM_DISPLAY, reinterpret_cast<std::intptr_t>(capture), 0);
  IImage_Draw(image, 0, 0);
  // The image is taken off the capture display before that is released, so it does not keep a
  // pointer to freed memory.
  IImage_SetParm(image, IPARM_DISPLAY, reinterpret_cast<std::intptr_t>(restore), 0);
  IBitmap* bitmap = capture_of(capture)->captured;
  // Clearing the field hands its reference to the caller; otherwise the release below would drop
  // it.
  capture_of(capture)->captured = nullptr;
  IDisplay_Release(capture);
  // Nothing is caught when the draw made no blit, for instance because the image could not be
  // drawn.
  if (!bitmap) return NAV_EFAILED;
  *out = bitmap;
  return NAV_SUCCESS;
}

// The caller frees the returned buffer, which begins with the media prefix and not with the BMP
// itself.
std::uint8_t* Image_EncodeBmp(IBitmap* bitmap, int sx, int sy, int width, int height, std::int32_t* size) {
  if (!bitmap) return nullptr;
  const BitmapObject* b = Bitmap_Record(bitmap);
  const int bits = b->bits_per_pixel;
  if (header_size_for(bits) == 0 || !b->pixels || b->stride <= 0) return nullptr;
  // The rectangle is not clipped: one that reaches outside the bitmap gives null.
  if (sx < 0 || sy < 0 || width < 1 || height < 1 || sx + width > b->width || sy + height > b->height) return nullptr;
  // Rows of the pixel buffer must hold the bitmap's width.
  if (b->stride < (bits * b->width + 7) / 8) return nullptr;
  std::int64_t row = 0;
  std::uint8_t* out = new_bmp(bits, width, height, size, &row);
  if (!out) return nullptr;
  std::uint8_t* bmp = out + kImagePrefixSize;
  if (bits == 16) {
    // For this depth green_bits tells the layout: 16 means 5-6-5 bits for red, green and blue, 15
    // means 5-5-5.
    const std::uint32_t red = b->green_bits == 16 ? 0xF800 : b->green_bits == 15 ? 0x7C00 : 0;
    const std::uint32_t green = b->green_bits == 16 ? 0x07E0 : b->green_bits == 15 ? 0x03E0 : 0;
    const std::uint32_t blue = b->green_bits == 16 || b->green_bits == 15 ? 0x001F : 0;
    put32(bmp + 54, red);
    put32(bmp + 58, green);
    put32(bmp + 62, blue);
  } else if (bits <= 8) {
    const int entries = bits == 8 ? 256 : 16;
    for (int i = 0; i < entries; ++i) {
      std::uint8_t* e = bmp + 54 + 4 * i;
      // Three colour bytes are taken from each four-byte entry; the fourth is set to 255 whatever
      // the source holds.
      if (b->palette) std::memcpy(e, b->palette + 4 * i, 3);
      e[3] = 255;
    }
  }
  const std::uint32_t header = header_size_for(bits);
  const std::size_t copied = bits == 4 ? static_cast<std::size_t>(width / 2)
                                       : static_cast<std::size_t>(width) * static_cast<std::size_t>(bits / 8);
  const std::size_t start_x = bits == 4 ? static_cast<std::size_t>(sx / 2)
                                        : static_cast<std::size_t>(sx) * static_cast<std::size_t>(bits / 8);
  for (int i = 0; i < height; ++i) {
    const std::uint8_t* from = b->pixels + static_cast<std::size_t>(b->stride) * static_cast<std::size_t>(sy + i) + start_x;
    // Rows are turned over, because the bitmap runs from the top and the file from the bottom:
    // with height 10, row 0 goes to file row 9.
    std::uint8_t* to = bmp + header + static_cast<std::size_t>(row) * static_cast<std::size_t>(height - 1 - i);
    std::memcpy(to, from, copied);
  }
  return out;
}

// Cells count from 1, ten to a row: cell 13 is column 2, row 1, which for cells of 32 x 32 starts
// at 64,32. The bitmap is released whether or not the encoding worked.
std::uint8_t* Image_EncodeFrameBmp(IShell* shell, IImage* image, int cell_width, int cell_height, int cell,
                                   std::int32_t* size) {
  IBitmap* bitmap = nullptr;
  if (Image_GetBitmap(shell, nullptr, image, &bitmap) != NAV_SUCCESS) return nullptr;
  std::uint8_t* out = nullptr;
  if (cell >= 1) {
    const int column = (cell - 1) % 10, row = (cell - 1) / 10;
    out = Image_EncodeBmp(bitmap, column * cell_width, row * cell_height, cell_width, cell_height, size);
  }
  IBitmap_Release(bitmap);
  return out;
}

// Works on the bytes of an 8-bit BMP sheet without a display or image object, and builds a new
// palette from the colours the cell uses. The caller frees the result, which has the media prefix
// in front.
std::uint8_t* Image_CellTo4BitBmp(const void* sheet, std::uint32_t sheet_size, int cell_width, int cell_height,
                                  int cell, std::int32_t* size) {
  constexpr std::uint32_t kPaletteAt = 54;
  // Covers the header fields read below; palette entries and pixel rows have their own checks.
  if (!sheet || sheet_size < kPaletteAt) return nullptr;
  if (cell_width < 1 || cell_width > 255 || cell_height < 1 || cell_height > 255) return nullptr;
  const auto* in = static_cast<const std::uint8_t*>(sheet);
  const auto width = static_cast<std::int32_t>(get32(in + 18));
  const auto height = static_cast<std::int32_t>(get32(in + 22));
  const std::uint32_t bits = get16(in + 28);
  const std::uint32_t pixels_at = get32(in + 10);
  if (bits != 8) return nullptr;
  const std::int64_t columns = width / cell_width, rows = height / cell_height;
  if (columns < 1 || rows < 1 || cell < 1 || cell > columns * rows) return nullptr;
  const std::int64_t x0 = static_cast<std::int64_t>((cell - 1) % 10) * cell_width;
  const std::int64_t y0 = static_cast<std::int64_t>((cell - 1) / 10) * cell_height;  // from the top
  // Cells are always counted ten to a row, so the count alone is not enough: on a sheet of 5
  // columns and 3 rows, cell 7 is below 15 but its column 6 lies outside.
  if (x0 + cell_width > width || y0 + cell_height > height) return nullptr;
  // Rows are stored bottom-up: the cell's bottom row is file row height - y0 - cell_height.
  const std::int64_t source_row = padded_row(8, width);
  const std::int64_t first = static_cast<std::int64_t>(pixels_at) + (height - y0 - cell_height) * source_row + x0;
  // This is the highest pixel offset used, so one comparison covers all rows. With height 100, y0
  // 20 and cells 20 high, file rows 60 to 79 are read.
  const std::int64_t last_end = static_cast<std::int64_t>(pixels_at) + (height - y0 - 1) * source_row + x0 + cell_width;
  if (last_end > static_cast<std::int64_t>(sheet_size)) return nullptr;

  std::int64_t row = 0;
  std::uint8_t* out = new_bmp(4, cell_width, cell_height, size, &row);
  if (!out) return nullptr;
  std::uint8_t* bmp = out + kImagePrefixSize;
  // The sides fit single bytes; the rest of each field stays zero.
  put32(bmp + 18, static_cast<std::uint8_t>(cell_width));
  put32(bmp + 22, static_cast<std::uint8_t>(cell_height));
  std::uint8_t palette[16][4];
  int colours = 0;
  bool overflow = false;
  for (int j = 0; j < cell_height; ++j) {
    const std::uint8_t* from = in + first + j * source_row;
    // Pixels start at 118 = 54 + 16 * 4. Both files run from the bottom up, so row j goes to row j
    // without turning.
    std::uint8_t* to = bmp + 118 + static_cast<std::size_t>(row) * static_cast<std::size_t>(j);
    for (int x = 0; x < cell_width; ++x) {
      int index = 0;
      if (!overflow) {
        // The entry is checked for each pixel because the sheet may end within its palette: index
        // 255 needs the bytes from 1074 to 1077.
        const std::uint32_t entry_at = kPaletteAt + 4u * from[x];
        if (entry_at + 4 > sheet_size) {
          Helper_Free(out);
          return nullptr;
        }
        const std::uint8_t* colour = in + entry_at;
        index = -1;
        for (int k = 0; k < colours && index < 0; ++k)
          if (std::memcmp(palette[k], colour, 4) == 0) index = k;
        // Colours get their index in the order they first appear. The seventeenth finds no room,
        // and from that pixel on index 0 is written without a search; earlier pixels keep their
        // index.
        if (index < 0 && colours < 16) {
          std::memcpy(palette[colours], colour, 4);
          index = colours++;
        }
        if (index < 0) {
          overflow = true;
          index = 0;
        }
      }
      // The left pixel of a pair takes the high half of the byte: indexes 3 and 5 give 0x35. The
      // halves are combined with OR, which needs the buffer to start out zeroed.
      to[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
    }
  }
  for (int k = 0; k < colours; ++k) {
    std::uint8_t* e = bmp + kPaletteAt + 4 * k;
    std::memcpy(e, palette[k], 3);
    e[3] = 255;
  }
  // Entries not used get the same fourth byte as the used ones; their colour bytes are left as
  // they are.
  for (int k = colours; k < 16; ++k) bmp[kPaletteAt + 4 * k + 3] = 255;
  return out;
}

// The image is set to draw with transparency. A null result means that no image could be made from
// the bytes.
IImage* Image_FromBytes(IShell* shell, const void* bytes, std::uint32_t size) {
  IImage* image = IImage_FromMemory(shell, bytes, size);
  if (image) IImage_SetParm(image, IPARM_ROP, NAV_ROP_TRANSPARENT, 0);
  return image;
}

// Passes the picture's full size on, so that one pixel of the image is one source pixel of the
// scaling.
void Image_Draw(IDisplay* display, IImage* image, int x, int y, int mode) {
  if (!image) return;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  Image_DrawScaled(display, image, info.width, info.height, x, y, mode);
}

// Mode is the enlargement: 1 draws directly, 2, 4 and 8 go through a magenta-keyed copy and a
// transform, and any other value draws nothing.
void Image_DrawScaled(IDisplay* display, IImage* image, int width, int height, int x, int y, int mode) {
  if (!display || !image) return;
  if (mode == 1) {
    IImage_Draw(image, x, y);
    return;
  }
  const int code = scale_code_for(mode);
  if (!code || width < 1 || height < 1) return;
  const int m = mode;
  IBitmap* saved = IDisplay_GetDestination(display);
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display, &device);
  IBitmap* copy = new_keyed_bitmap(device, width, height);
  if (saved && copy) {
    NavRect clip{};
    // Read before fill_magenta, which removes the clip rectangle; it is set again once the
    // destination is back.
    IDisplay_GetClipRect(display, &clip);
    // The copy is also the bitmap to return to, so the draw that follows lands in it.
    fill_magenta(display, copy, width, height, copy);
    IImage_Draw(image, 0, 0);
    IDisplay_SetDestination(display, saved);
    IDisplay_SetClipRect(display, &clip);
    const Span h = clip_span(x, width, m, clip.x, clip.dx);
    const Span v = clip_span(y, height, m, clip.y, clip.dy);
    if (h.count > 0 && v.count > 0) {
      if (ITransform* t = transform_on(saved)) {
        // The shift allows for a transform that enlarges about the centre: 20 pixels doubled at 0
        // are placed at 10, so their centre is at 20 and the result covers 0 to 40.
        ITransform_TransformBltSimple(t, h.at + (h.count / 2) * (m - 1), v.at + (v.count / 2) * (m - 1), copy, h.first,
                                      v.first, h.count, v.count, code);
        ITransform_Release(t);
      }
    }
  }
  Nav_ReleaseAndClear(copy);
  Nav_ReleaseAndClear(device);
  Nav_ReleaseAndClear(saved);
}

// The picture is drawn to a bitmap of its own size, turned and scaled into a second one that holds
// the result, and blitted from there around the centre. Every bitmap has a magenta ground, so the
// corners stay transparent.
void Image_Rotate(IDisplay* display, NavRect clip, IImage* image, int centre_x, int centre_y, int angle, double scale) {
  if (!display || !image) return;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  const int w = info.width, h = info.height;
  if (w < 1 || h < 1) return;
  // The scaled sides lose their fraction here, before the box is computed from them.
  const double sw = static_cast<double>(static_cast<unsigned>(w * scale));
  const double sh = static_cast<double>(static_cast<unsigned>(h * scale));

  IBitmap* saved = IDisplay_GetDestination(display);
  IBitmap* device = nullptr;
  IDisplay_GetDeviceBitmap(display, &device);
  IBitmap* first = new_keyed_bitmap(device, w, h);
  IBitmap* second = nullptr;
  ITransform* transform = nullptr;
  if (first) {
    fill_magenta(display, first, w, h, first);
    IImage_SetParm(image, IPARM_OFFSET, 0, 0);
    IImage_SetParm(image, IPARM_SIZE, w, h);
    IImage_Draw(image, 0, 0);
    IDisplay_SetDestination(display, saved);

    // The box that holds the turned picture: the same for a and for a + 180 (or 180 - a).
    int normal = angle;
    // The remainder of a negative number is negative in C++, so the angle is first moved up by
    // half turns: -30 becomes 150 and -200 becomes 160. The box is the same after a half turn.
    if (normal < 0) normal = normal + 180 * (1 - normal / 180);
    constexpr double kPi = 3.141516;  // the value the box has always been computed with
    const double t = (normal % 90) * (kPi / 180);
    const double s = nav::Math_Sin(t), c = nav::Math_Cos(t);
    double box_w, box_h;
    // In the second quarter width and height change roles. A 100 x 40 picture at scale 1 has a box
    // of 100 x 40 at 0 degrees and 40 x 100 at 90.
    if (normal % 180 < 90) {
      box_w = sw * c + sh * s;
      box_h = sh * c + sw * s;
    } else {
      box_w = sh * c + sw * s;
      box_h = sh * s + sw * c;
    }
    const int W = static_cast<int>(box_w < 0 ? -box_w : box_w);
    const int H = static_cast<int>(box_h < 0 ? -box_h : box_h);
    second = W > 0 && H > 0 ? new_keyed_bitmap(first, W, H) : nullptr;
    if (second) {
      // Leaves the display on its original destination, ready for the final blit.
      fill_magenta(display, second, W, H, saved);
      transform = transform_on(second);
    }
    if (transform) {
      std::int32_t m32[4];
      // The matrix uses the angle as given; the normalized one serves only for the size of the
      // box.
      nav::Math_RotationMatrix(angle, m32, scale);
      const std::int16_t matrix[4] = {static_cast<std::int16_t>(m32[0]), static_cast<std::int16_t>(m32[1]),
                                      static_cast<std::int16_t>(m32[2]), static_cast<std::int16_t>(m32[3])};
      // The offsets centre the unscaled picture in the box, and are negative when the box is
      // smaller than the picture.
      ITransform_TransformBltComplex(transform, (W - w) / 2, (H - h) / 2, first, 0, 0, w, h, matrix);
      IDisplay_SetClipRect(display, &clip);
      // The centre is relative to the corner of the clip rectangle, and half the box is taken off
      // to get the blit's corner.
      IDisplay_BitBlt(display, clip.x + centre_x - W / 2, clip.y + centre_y - H / 2, clip.dx, clip.dy, second, 0, 0,
                      NAV_ROP_TRANSPARENT);
      // The display is left without a clip rectangle, so a caller that had one must set it again.
      IDisplay_SetClipRect(display, nullptr);
    }
  }
  Nav_ReleaseAndClear(transform);
  Nav_ReleaseAndClear(second);
  Nav_ReleaseAndClear(first);
  Nav_ReleaseAndClear(device);
  Nav_ReleaseAndClear(saved);
}

// Draws the picture scaled around a centre relative to the clip corner; no turning takes place.
// The cut to the clip rectangle is made through the image's offset and size, so the display's own
// clip is not changed.
void Image_DrawRotated(IDisplay*, NavRect clip, IImage* image, int centre_x, int centre_y, double scale) {
  if (!image || scale <= 0) return;
  NavImageInfo info{};
  IImage_GetInfo(image, &info);
  const int w = info.width, h = info.height;
  const int sw = static_cast<std::int16_t>(static_cast<int>(w * scale));
  const int sh = static_cast<std::int16_t>(static_cast<int>(h * scale));
  const int x0 = centre_x - sw / 2 + clip.x, y0 = centre_y - sh / 2 + clip.y;
  // The part of the scaled box inside the clip rectangle.
  auto cut = [](int at, int extent, int clip_at, int clip_extent, int& first, int& count, int& place) {
    // For a box at 5 of 50 and a clip at 20 of 30: first is 15, count 35 and place 20; the box
    // ends at 55, 5 past the clip, so count becomes 30.
    first = 0;
    count = extent;
    place = at;
    if (at < clip_at) {
      first = clip_at - at;
      count = extent - first;
      place = clip_at;
    }
    if (clip_at + clip_extent < at + extent) count -= (at + extent) - (clip_at + clip_extent);
  };
  int sx, dw, x, sy, dh, y;
  cut(x0, sw, clip.x, clip.dx, sx, dw, x);
  cut(y0, sh, clip.y, clip.dy, sy, dh, y);
  // Set to the scaled sides for this draw and to the picture's own sides at the end, so that the
  // values of this draw do not stay on the image.
  IImage_SetParm(image, 12, sw, sh);
  // The offset is turned back into unscaled pixels, while the size below stays in scaled ones: 30
  // hidden pixels at scale 2 give an offset of 15.
  IImage_SetParm(image, IPARM_OFFSET, static_cast<int>(sx / scale), static_cast<int>(sy / scale));
  IImage_SetParm(image, IPARM_SIZE, dw, dh);
  IImage_Draw(image, x, y);
  IImage_SetParm(image, 12, w, h);
}
