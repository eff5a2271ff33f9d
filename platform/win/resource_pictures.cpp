// Icons and bitmaps from resources: pictures (BMP or PNG) decoded by the image part. A bitmap
// becomes a DIB section in the screen's depth; an icon keeps its pixels with their alpha and is
// blended where it is drawn.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/api/buttons.h"
#include "platform/api/files.h"
#include "platform/api/sync.h"
#include "platform/api/resources.h"
#include "platform/base/text.h"
#include "platform/image/image_decode.h"
#include "platform/win/resource_modules.h"

namespace platform {

namespace {

// The table holds each icon through a shared_ptr, so the pixels outlive the handle while a caller
// is still drawing or copying them.
struct Icon {
  image::Picture picture;
  bool shared = false;  // system icons and LR_SHARED loads are never destroyed
};

// The mutex guards all the members below. A system icon is entered twice: in by_handle like other
// icons, and in system, where its id leads to the handle already given out.
struct Icons {
  std::mutex mutex;
  std::map<std::uintptr_t, std::shared_ptr<Icon>> by_handle;
  std::map<std::uintptr_t, HICON> system;  // by IDI_ id
  // Handles count up by 4 and are not reused after DestroyIcon, so a stale one finds nothing. The
  // first is 0x5100004.
  std::uintptr_t next = 0x5100000;
};

// Allocated once and not deleted, so the table can still be used while static objects are
// destroyed at exit.
Icons& icons() {
  static Icons* i = new Icons();
  return *i;
}

// Takes the mutex itself, and std::mutex is not recursive, so a caller must have released it
// first.
HICON add_icon(image::Picture picture, bool shared) {
  auto& t = icons();
  std::lock_guard g(t.mutex);
  auto handle = (t.next += 4);
  t.by_handle[handle] = std::make_shared<Icon>(Icon{std::move(picture), shared});
  return reinterpret_cast<HICON>(handle);
}

// Null for an unknown handle. The lock covers the lookup alone; the caller reads the picture
// afterwards without it.
std::shared_ptr<Icon> find_icon(HICON h) {
  auto& t = icons();
  std::lock_guard g(t.mutex);
  auto it = t.by_handle.find(reinterpret_cast<std::uintptr_t>(h));
  return it == t.by_handle.end() ? nullptr : it->second;
}

// Takes one source pixel for each target pixel, without averaging. A width or height of 0 keeps
// the picture's own. Shrinking from 32 to 16 wide, column 5 takes source column 5 * 32 / 16 = 10.
image::Picture scaled(const image::Picture& p, int width, int height) {
  if ((width == 0 || width == p.width) && (height == 0 || height == p.height)) return p;
  if (width == 0) width = p.width;
  if (height == 0) height = p.height;
  image::Picture out{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      out.argb[static_cast<std::size_t>(y) * width + x] =
          p.argb[static_cast<std::size_t>(y * p.height / height) * p.width + x * p.width / width];
  return out;
}

// A resource's picture: a device-independent bitmap (as bitmap resources hold it, without the
// file header) or a whole picture file.
Result<image::Picture> decode_resource(std::span<const std::uint8_t> data) {
  const auto limits = image::device_limits();
  // The first four bytes are the header's own size, low byte first. A whole picture file does not
  // match: BMP starts with 'B' (66) and PNG with 137.
  if (data.size() >= 4 && (data[0] == 40 || data[0] == 12 || data[0] == 108 || data[0] == 124) && data[1] == 0 &&
      data[2] == 0 && data[3] == 0) {
    // Give the bitmap its file header back; the pixels follow the header and palette.
    std::uint32_t header = data[0];
    std::uint32_t colours = 0;
    if (header >= 40 && data.size() >= 40) {
      std::uint16_t bits = static_cast<std::uint16_t>(data[14] | (data[15] << 8));
      std::uint32_t used = data[32] | (data[33] << 8) | (data[34] << 16) | (static_cast<std::uint32_t>(data[35]) << 24);
      std::uint32_t compression = data[16];
      // A zero count means the full palette of the depth: 4 bits give 16 colours, so after a
      // 40-byte header the pixels start at 14 + 40 + 16 * 4 = 118.
      colours = used ? used : bits <= 8 ? (1u << bits) : 0;
      // The masks follow the 40-byte header and take 4 bytes each, like palette entries, so the
      // offset becomes 66. The longer headers hold the masks inside themselves.
      if (compression == 3 && header == 40) colours = 3;  // the three bit-field masks
      // The count comes from the data; this bound also keeps the multiplication below from
      // wrapping round.
      if (colours > 256) return Error{ERROR_INVALID_DATA};
    }
    std::uint32_t offset = 14 + header + colours * (header == 12 ? 3 : 4);
    // The vector starts zeroed, which leaves the reserved bytes 6 to 9 as they must be. The
    // numbers are copied in the machine's byte order, so this relies on a little-endian machine,
    // as the format is little-endian.
    std::vector<std::uint8_t> file(14 + data.size());
    file[0] = 'B';
    file[1] = 'M';
    std::uint32_t size = static_cast<std::uint32_t>(file.size());
    std::memcpy(&file[2], &size, 4);
    std::memcpy(&file[10], &offset, 4);
    std::memcpy(&file[14], data.data(), data.size());
    return image::decode(file, limits);
  }
  return image::decode(data, limits);
}

Result<image::Picture> picture_of(HINSTANCE instance, LPCWSTR name, std::uint32_t type) {
  auto data = res::data_of(instance, res::Key{type, {}}, res::key_from(name));
  // Empty data is the sign of failure. The fallback keeps the returned error from carrying 0,
  // which would read as success.
  if (data.empty()) return Error{GetLastError() ? GetLastError() : ERROR_RESOURCE_NAME_NOT_FOUND};
  return decode_resource(data);
}

Result<image::Picture> picture_from_file(LPCWSTR phone_path) {
  HANDLE file = CreateFileW(phone_path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Error{GetLastError()};
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16384];
  DWORD got = 0;
  const auto limit = image::device_limits().max_bytes;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    // Checked after each chunk, so a huge file is given up at most one chunk past the limit
    // instead of being read whole.
    if (bytes.size() > limit) {
      CloseHandle(file);
      return Error{ERROR_NOT_ENOUGH_MEMORY};
    }
  }
  CloseHandle(file);
  return image::decode(bytes, image::device_limits());
}

// LoadBitmapW and LoadImageW both convert here, so their bitmaps have the same depth.
Result<HBITMAP> to_bitmap(const image::Picture& p) {
  image::BitmapOptions options;
  options.bit_depth = 16;
  return image::make_bitmap(p, options, image::device_limits());
}

// The system's icons, drawn once: a disc in the colour of its meaning with a mark in white.
image::Picture system_picture(std::uintptr_t id) {
  constexpr int kSide = 32;
  std::uint32_t colour = 0xFF808080;
  switch (id) {
    case 32513: colour = 0xFFD00000; break;  // stop
    case 32514: colour = 0xFF0050C0; break;  // question
    case 32515: colour = 0xFFE0A000; break;  // exclamation
    case 32516: colour = 0xFF0050C0; break;  // information
    default: break;
  }
  // Zero is fully transparent, so the corners outside the disc let the background through.
  image::Picture p{kSide, kSide, std::vector<std::uint32_t>(kSide * kSide, 0)};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // Doubled coordinates put the centre between pixels 15 and 16 without fractions. In row 15,
      // x = 0 gives 961 + 1 = 962, above 900 and outside; x = 1 gives 841 + 1 = 842, inside.
      int dx = 2 * x + 1 - kSide, dy = 2 * y + 1 - kSide;
      if (dx * dx + dy * dy <= (kSide - 2) * (kSide - 2)) p.argb[y * kSide + x] = colour;
    }
  // The mark: a bar with a dot below (exclamation, stop), a dot with a bar below (information).
  auto fill = [&](int l, int t, int r, int b) {
    // Right and bottom are exclusive: 14 to 18 fills columns 14 to 17, centred in 32.
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) p.argb[y * kSide + x] = 0xFFFFFFFF;
  };
  if (id == 32516) {
    fill(14, 7, 18, 11);
    fill(14, 13, 18, 25);
  } else if (id == 32514) {
    fill(11, 7, 21, 10);
    fill(18, 10, 21, 16);
    fill(14, 15, 18, 19);
    fill(14, 22, 18, 26);
  } else if (id != 32512) {
    // Id 32512 gets no mark and stays a plain grey disc.
    fill(14, 7, 18, 19);
    fill(14, 22, 18, 26);
  }
  return p;
}

}  // namespace

}  // namespace platform

using namespace platform;

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  if (!instance) {
    auto id = reinterpret_cast<std::uintptr_t>(name);
    if (IS_INTRESOURCE(name) && id >= 32512 && id <= 32516) {
      auto& t = icons();
      {
        // Held in an inner block because add_icon below locks the same mutex.
        std::lock_guard g(t.mutex);
        auto it = t.system.find(id);
        if (it != t.system.end()) return it->second;
      }
      HICON h = add_icon(system_picture(id), true);
      std::lock_guard g(t.mutex);
      // Two threads may both miss above and each draw the icon; emplace keeps the first entry, so
      // both return the same handle.
      return t.system.emplace(id, h).first->second;
    }
  }
  auto picture = picture_of(instance, name, res::kGroupIcon);
  if (!picture) return SetLastError(picture.error()), nullptr;
  // Each such load makes a new handle, which stays in the table until DestroyIcon removes it.
  return add_icon(std::move(*picture), false);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  if (!name) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  auto picture = picture_of(instance, name, res::kBitmap);
  if (!picture) return SetLastError(picture.error()), nullptr;
  auto bitmap = to_bitmap(*picture);
  if (!bitmap) return SetLastError(bitmap.error()), nullptr;
  return *bitmap;
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags) {
  if (!name || width < 0 || height < 0 || (type != IMAGE_BITMAP && type != IMAGE_ICON))
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  Result<image::Picture> picture = Error{ERROR_INVALID_PARAMETER};
  if (flags & LR_LOADFROMFILE) {
    // An integer id is no pointer to text and must not be read as a path.
    if (IS_INTRESOURCE(name)) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
    picture = picture_from_file(name);
  } else if (type == IMAGE_ICON && !instance) {
    HICON system = LoadIconW(nullptr, name);
    if (!system) return nullptr;
    auto icon = find_icon(system);
    // Copies the pixels, so scaling a system icon makes a new one and leaves the shared one at 32
    // by 32.
    picture = icon->picture;
  } else {
    picture = picture_of(instance, name, type == IMAGE_ICON ? res::kGroupIcon : res::kBitmap);
  }
  if (!picture) return SetLastError(picture.error()), nullptr;
  // Fills in only the sides given as 0: width 0 and height 16 give 32 by 16. Without the flag, 0
  // keeps the picture's own size.
  if ((flags & LR_DEFAULTSIZE) && type == IMAGE_ICON) {
    if (width == 0) width = 32;
    if (height == 0) height = 32;
  }
  image::Picture p = scaled(*picture, width, height);
  if (type == IMAGE_ICON) return add_icon(std::move(p), (flags & LR_SHARED) != 0);
  auto bitmap = to_bitmap(p);
  if (!bitmap) return SetLastError(bitmap.error()), nullptr;
  return *bitmap;
}

BOOL DestroyIcon(HICON icon) {
  auto& t = icons();
  std::lock_guard g(t.mutex);
  auto it = t.by_handle.find(reinterpret_cast<std::uintptr_t>(icon));
  if (it == t.by_handle.end()) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  // A shared icon stays, yet the call succeeds. For others this drops only the table's reference,
  // so a drawing in progress can finish.
  if (!it->second->shared) t.by_handle.erase(it);
  return TRUE;
}

SIZE icon_size(HICON icon) {
  auto i = find_icon(icon);
  return i ? SIZE{i->picture.width, i->picture.height} : SIZE{0, 0};
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH background, UINT flags) {
  auto i = find_icon(icon);
  if (!i) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
  const image::Picture p = scaled(i->picture, width, height);
  // Filled before the pixels, because the blending below reads back what is already on the device.
  if (background) {
    RECT r{x, y, x + p.width, y + p.height};
    FillRect(dc, &r, background);
  }
  // DI_NORMAL is the image and mask bits together. With the image bit alone, alpha is ignored and
  // even transparent pixels are written.
  const bool opaque = (flags & DI_NORMAL) == DI_IMAGE;
  for (int row = 0; row < p.height; ++row)
    for (int col = 0; col < p.width; ++col) {
      std::uint32_t argb = p.argb[static_cast<std::size_t>(row) * p.width + col];
      std::uint32_t alpha = opaque ? 255 : argb >> 24;
      if (alpha == 0) continue;
      std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
      if (alpha < 255) {
        COLORREF under = GetPixel(dc, x + col, y + row);
        // There is no colour to blend with here, for example outside the clipping region.
        if (under == CLR_INVALID) continue;
        // The colours are not premultiplied: red 200 with alpha 128 over red 100 gives (25600 +
        // 12700) / 255 = 150.
        r = (r * alpha + GetRValue(under) * (255 - alpha)) / 255;
        g = (g * alpha + GetGValue(under) * (255 - alpha)) / 255;
        b = (b * alpha + GetBValue(under) * (255 - alpha)) / 255;
      }
      SetPixel(dc, x + col, y + row, RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
    }
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
