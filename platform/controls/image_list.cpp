// Image lists: images of one size side by side in a colour bitmap, with a monochrome mask of the
// same layout (a set bit leaves the destination's pixel as it is). The handle is one of the
// process's handle table, so a destroyed or made-up handle is refused, never followed.
#include <algorithm>
#include <mutex>

#include "platform/api/commctrl.h"
#include "platform/api/errors.h"
#include "platform/base/handles.h"

namespace platform::controls {

namespace {

constexpr DWORD kKeepDestination = 0x00AA0029;
// Far more images than any strip holds; keeps the bitmap's width within what GDI makes.
constexpr int kMostImages = 4096;

// A colour reduced to what a pixel of `bits_per_pixel` keeps, so a key colour matches the
// pixels a 5-6-5 strip holds for it.
COLORREF as_stored(COLORREF c, int bits_per_pixel) {
  if (bits_per_pixel != 16) return c & 0xFFFFFF;
  return RGB(GetRValue(c) & 0xF8, GetGValue(c) & 0xFC, GetBValue(c) & 0xF8);
}

class ImageList : public KernelObject {
 public:
  ImageList(int cx, int cy, UINT flags, int initial, int grow)
      : cx_(cx), cy_(cy), flags_(flags), initial_(std::clamp(initial, 0, kMostImages)),
        grow_(std::clamp(grow, 1, kMostImages)) {}
  ~ImageList() override {
    if (colour_) DeleteObject(colour_);
    if (mask_) DeleteObject(mask_);
  }

  int cx() const { return cx_; }
  int cy() const { return cy_; }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  // Cuts `image` into images of the list's width; `transparent` chooses the mask's pixels by
  // colour, else `mask` (white leaves out) gives them, else every pixel is drawn.
  int add(HBITMAP image, HBITMAP mask, const COLORREF* transparent) {
    BITMAP bm{};
    if (!image || GetObjectW(image, sizeof bm, &bm) != sizeof bm) return fail(ERROR_INVALID_HANDLE);
    const int n = bm.bmWidth / cx_;
    if (n <= 0) return fail(ERROR_INVALID_PARAMETER);
    std::lock_guard lock(mutex_);
    if (count_ + n > kMostImages || !reserve(count_ + n)) return fail(ERROR_NOT_ENOUGH_MEMORY);
    Dc source(image), target(colour_), bits(mask_);
    if (!source.ok() || !target.ok() || !bits.ok()) return fail(ERROR_INVALID_PARAMETER);  // selected elsewhere
    const int first = count_, rows = std::min<int>(cy_, bm.bmHeight);
    const int width = n * cx_, at = first * cx_;
    BitBlt(target.dc, at, 0, width, cy_, nullptr, 0, 0, BLACKNESS);
    BitBlt(target.dc, at, 0, width, rows, source.dc, 0, 0, SRCCOPY);
    // Rows the strip does not have stay out of every image.
    BitBlt(bits.dc, at, 0, width, cy_, nullptr, 0, 0, WHITENESS);
    if (transparent) {
      const COLORREF key = as_stored(*transparent, bm.bmBitsPixel);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
          if (as_stored(GetPixel(source.dc, x, y), bm.bmBitsPixel) != key) SetPixel(bits.dc, at + x, y, RGB(0, 0, 0));
    } else if (mask) {
      Dc given(mask);
      if (!given.ok()) return fail(ERROR_INVALID_PARAMETER);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
          if ((GetPixel(given.dc, x, y) & 0xFFFFFF) != 0xFFFFFF) SetPixel(bits.dc, at + x, y, RGB(0, 0, 0));
    } else {
      BitBlt(bits.dc, at, 0, width, rows, nullptr, 0, 0, BLACKNESS);
    }
    count_ += n;
    return first;
  }

  BOOL draw(int index, HDC dc, int x, int y, UINT style) {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= count_ || !dc) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Dc source(colour_);
    if (!source.ok()) return FALSE;
    if ((style & ILD_TRANSPARENT) && (flags_ & ILC_MASK))
      return MaskBlt(dc, x, y, cx_, cy_, source.dc, index * cx_, 0, mask_, index * cx_, 0,
                     MAKEROP4(kKeepDestination, SRCCOPY));
    return BitBlt(dc, x, y, cx_, cy_, source.dc, index * cx_, 0, SRCCOPY);
  }

 private:
  // A memory DC holding one bitmap for the length of an operation.
  struct Dc {
    explicit Dc(HBITMAP b) : dc(CreateCompatibleDC(nullptr)) {
      if (dc) old = SelectObject(dc, b);
    }
    ~Dc() {
      if (!dc) return;
      if (old) SelectObject(dc, old);
      DeleteDC(dc);
    }
    bool ok() const { return dc && old; }
    HDC dc;
    HGDIOBJ old = nullptr;
  };

  static int fail(DWORD error) {
    SetLastError(error);
    return -1;
  }

  // Room for `needed` images, keeping those there are.
  bool reserve(int needed) {
    if (needed <= capacity_) return true;
    int capacity = std::max({needed, initial_, capacity_ + grow_});
    capacity = std::min(capacity, kMostImages);
    HBITMAP colour = CreateBitmap(capacity * cx_, cy_, 1, 32, nullptr);
    HBITMAP mask = CreateBitmap(capacity * cx_, cy_, 1, 1, nullptr);
    if (!colour || !mask) {
      if (colour) DeleteObject(colour);
      if (mask) DeleteObject(mask);
      return false;
    }
    if (count_ > 0) {
      Dc from_colour(colour_), to_colour(colour), from_mask(mask_), to_mask(mask);
      BitBlt(to_colour.dc, 0, 0, count_ * cx_, cy_, from_colour.dc, 0, 0, SRCCOPY);
      BitBlt(to_mask.dc, 0, 0, count_ * cx_, cy_, from_mask.dc, 0, 0, SRCCOPY);
    }
    if (colour_) DeleteObject(colour_);
    if (mask_) DeleteObject(mask_);
    colour_ = colour;
    mask_ = mask;
    capacity_ = capacity;
    return true;
  }

  const int cx_, cy_;
  const UINT flags_;
  const int initial_, grow_;
  std::mutex mutex_;
  int count_ = 0;
  int capacity_ = 0;
  HBITMAP colour_ = nullptr;
  HBITMAP mask_ = nullptr;
};

std::shared_ptr<ImageList> list_of(HIMAGELIST h) {
  auto list = lookup_handle_as<ImageList>(reinterpret_cast<HANDLE>(h));
  if (!list) SetLastError(ERROR_INVALID_HANDLE);
  return list;
}

}  // namespace

}  // namespace platform::controls

using platform::controls::list_of;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int count, int grow) {
  if (cx <= 0 || cy <= 0 || cx > 0x7FFF / 4 || cy > 0x7FFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_shared<platform::controls::ImageList>(cx, cy, flags, count, grow);
  return reinterpret_cast<HIMAGELIST>(platform::insert_handle(list));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  if (!list_of(list)) return FALSE;
  return platform::close_handle(reinterpret_cast<HANDLE>(list)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  auto l = list_of(list);
  return l ? l->add(image, mask, nullptr) : -1;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF transparent) {
  auto l = list_of(list);
  return l ? l->add(image, nullptr, &transparent) : -1;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  auto l = list_of(list);
  return l ? l->draw(index, dc, x, y, style) : FALSE;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  auto l = list_of(list);
  if (!l || !cx || !cy) return FALSE;
  *cx = l->cx();
  *cy = l->cy();
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  auto l = list_of(list);
  return l ? l->count() : 0;
}
