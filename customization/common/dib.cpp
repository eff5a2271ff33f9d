/*
 * Loads Windows bitmap files and draws them with one colour left out. Load reads what follows the
 * file header into one buffer and lets check_layout test it before the object takes it over. The
 * header, the colour table and the bits are pointers into that buffer, so they are valid only as
 * long as it is. The palette is a GDI object of its own, built from the colour table and deleted
 * with the object or at the next successful load. Drawing and realizing return FALSE until a load
 * has succeeded.
 */
#include "customization/common/dib.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/api/crt_files.h"
#include "platform/api/errors.h"

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kMaskBytes = 12;  // red, green and blue masks of BI_BITFIELDS bitmaps

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Where the parts of a bitmap lie behind the file header, checked against its size.
struct Layout {
  DWORD color_count = 0;
  std::size_t bits_offset = 0;
};

bool check_layout(const BYTE* data, std::size_t size, Layout* layout) {
  if (size < kInfoHeaderSize) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, data, sizeof(h));
  // Longer headers (and the old 12-byte one) put the table and the bits elsewhere.
  if (h.biSize != kInfoHeaderSize) return false;
  // A negative height marks rows stored top down and is accepted. INT32_MIN has no positive
  // counterpart in 32 bits.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  const WORD depth = h.biBitCount;
  if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
  const bool masks = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(masks && (depth == 16 || depth == 32))) return false;

  std::uint64_t colors = 0;
  if (depth <= 8) {
    const std::uint64_t most = std::uint64_t{1} << depth;
    // 0 stands for the full table, which is 16 colours at 4 bits.
    colors = h.biClrUsed ? h.biClrUsed : most;
    if (colors > most) return false;
  }
  // An 8-bit image with a full table has its bits at 40 + 256 * 4 = 1064.
  const std::uint64_t bits_offset = kInfoHeaderSize + (masks ? kMaskBytes : 0) + colors * sizeof(RGBQUAD);
  if (bits_offset > size) return false;
  // Rows are padded to 4 bytes.
  const std::uint64_t stride = (std::uint64_t(h.biWidth) * depth + 31) / 32 * 4;
  const std::uint64_t rows = h.biHeight < 0 ? -std::int64_t{h.biHeight} : h.biHeight;
  // The subtraction cannot wrap after the test above, and the product stays below 2^64, with a
  // stride under 2^33 and fewer than 2^31 rows.
  if (stride * rows > size - bits_offset) return false;
  layout->color_count = static_cast<DWORD>(colors);
  layout->bits_offset = static_cast<std::size_t>(bits_offset);
  return true;
}

HPALETTE palette_from(const RGBQUAD* table, DWORD count) {
  std::vector<BYTE> storage(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
  auto* palette = reinterpret_cast<LOGPALETTE*>(storage.data());
  palette->palVersion = 0x300;
  // check_layout lets through at most 256 colours, so the cast loses nothing.
  palette->palNumEntries = static_cast<WORD>(count);
  for (DWORD i = 0; i < count; ++i) {
    // RGBQUAD starts with blue and PALETTEENTRY with red, so the colours go over field by field.
    palette->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  }
  return CreatePalette(palette);
}

}  // namespace

CDib::~CDib() {
  if (palette_) DeleteObject(palette_);
}

BOOL CDib::Load(LPCWSTR path) {
  if (!path) return fail(ERROR_INVALID_PARAMETER);
  File file(_wfopen(path, u"rb"));
  if (!file) return fail(ERROR_FILE_NOT_FOUND);
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return fail(ERROR_READ_FAULT);
  const long file_size = std::ftell(file.get());
  if (file_size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return fail(ERROR_READ_FAULT);
  // Too short for the two headers, or too long for the 32-bit size the bitmap keeps.
  if (static_cast<std::uint64_t>(file_size) < kFileHeaderSize + kInfoHeaderSize ||
      static_cast<std::uint64_t>(file_size) - kFileHeaderSize > UINT32_MAX)
    return fail(ERROR_BAD_FORMAT);
  const std::size_t size = static_cast<std::size_t>(file_size) - kFileHeaderSize;

  BYTE file_header[kFileHeaderSize];
  if (std::fread(file_header, 1, sizeof(file_header), file.get()) != sizeof(file_header)) return fail(ERROR_READ_FAULT);
  if (file_header[0] != 'B' || file_header[1] != 'M') return fail(ERROR_BAD_FORMAT);

  // With nothrow a lack of memory becomes an error code like the other failures, not an exception.
  std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]);
  if (!data) return fail(ERROR_NOT_ENOUGH_MEMORY);
  if (std::fread(data.get(), 1, size, file.get()) != size) return fail(ERROR_READ_FAULT);
  Layout layout;
  if (!check_layout(data.get(), size, &layout)) return fail(ERROR_BAD_FORMAT);

  // The object changes only from here on, so a failure above leaves an image loaded earlier as it
  // was.
  data_ = std::move(data);
  data_size_ = static_cast<DWORD>(size);
  info_ = reinterpret_cast<BITMAPINFO*>(data_.get());
  color_count_ = layout.color_count;
  bits_ = data_.get() + layout.bits_offset;
  // The table ends where the bits begin, so it is found by counting back from them.
  color_table_ = reinterpret_cast<RGBQUAD*>(bits_ - color_count_ * sizeof(RGBQUAD));

  if (palette_) DeleteObject(palette_);
  palette_ = color_count_ > 0 ? palette_from(color_table_, color_count_) : nullptr;
  return TRUE;
}

// Stretches the image into a buffer of the target size first, then copies that one to one, leaving
// out the pixels of the given colour.
BOOL CDib::DrawTransparent(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, COLORREF transparent) {
  if (!data_) return FALSE;
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, w, h) : nullptr;
  if (!memory || !bitmap) {
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return FALSE;
  }
  HGDIOBJ previous = SelectObject(memory, bitmap);
  // An image that could not be copied is not drawn: the buffer holds nothing of it.
  const bool drawn = StretchDIBits(memory, 0, 0, w, h, sx, sy, sw, sh, bits_, info_, DIB_RGB_COLORS, SRCCOPY) != 0 &&
                     TransparentImage(dc, x, y, w, h, memory, 0, 0, w, h, transparent);
  // The bitmap is taken out of the DC first, since GDI does not delete one that is still selected.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return drawn ? TRUE : FALSE;
}

BOOL CDib::RealizePalette(HDC dc) {
  if (!data_) return FALSE;
  // An image without a palette has nothing to realize, and that counts as success.
  if (palette_) {
    HPALETTE previous = SelectPalette(dc, palette_, FALSE);
    ::RealizePalette(dc);
    if (previous) SelectPalette(dc, previous, FALSE);
  }
  return TRUE;
}
