// Drawing objects and their table. Handles (HPEN, HBRUSH, HBITMAP, HRGN, HPALETTE, HFONT,
// HDC) are opaque values of this table, apart from the kernel's handle table, and are never
// reused within a process. An object selected into a device context cannot be deleted; stock
// objects ignore deletion.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/api/gdi.h"
#include "platform/gdi/surface.h"

namespace platform::gdi {

enum class ObjectKind : DWORD {
  Pen = OBJ_PEN,
  Brush = OBJ_BRUSH,
  Dc = OBJ_DC,
  Palette = OBJ_PAL,
  Font = OBJ_FONT,
  Bitmap = OBJ_BITMAP,
  Region = OBJ_REGION,
};

class GdiObject {
 public:
  explicit GdiObject(ObjectKind kind) : kind_(kind) {}
  virtual ~GdiObject() = default;
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  ObjectKind kind() const { return kind_; }
  HGDIOBJ handle() const { return handle_; }
  bool stock() const { return stock_; }

  // GetObject: writes the object's description into `out` (size bytes) and answers the bytes
  // written; with a null `out`, the bytes needed. 0 when it cannot be described in `size`.
  virtual int describe(int size, void* out) const { return 0; }

 private:
  friend class ObjectTable;
  ObjectKind kind_;
  HGDIOBJ handle_ = nullptr;
  bool stock_ = false;
  int selections_ = 0;  // device contexts it is selected into (under the table's lock)
};

class PenObject : public GdiObject {
 public:
  PenObject(int style, int width, COLORREF colour) : GdiObject(ObjectKind::Pen), style(style), width(width), colour(colour) {}
  int describe(int size, void* out) const override;
  const int style;
  const int width;
  const COLORREF colour;
};

class BrushObject : public GdiObject {
 public:
  BrushObject(UINT style, COLORREF colour) : GdiObject(ObjectKind::Brush), style(style), colour(colour) {}
  int describe(int size, void* out) const override;
  const UINT style;
  const COLORREF colour;
  std::shared_ptr<const Surface> pattern;  // BS_PATTERN: a copy of the bitmap
  bool mono_pattern = false;               // paints in the text and background colours
  HBITMAP pattern_source = nullptr;        // reported by GetObject
};

class BitmapObject : public GdiObject {
 public:
  explicit BitmapObject(std::shared_ptr<Surface> surface) : GdiObject(ObjectKind::Bitmap), surface(std::move(surface)) {}
  int describe(int size, void* out) const override;
  // A monochrome bitmap that is not a DIB converts colours by the DC colours in blits.
  bool device_mono() const { return !dib && surface->format() == PixelFormat::Mono1; }

  const std::shared_ptr<Surface> surface;
  bool dib = false;               // a DIB section: the caller sees its bits
  BITMAPINFOHEADER header{};      // DIB sections: as created
  DWORD masks[3] = {0, 0, 0};     // DIB sections: red, green, blue
};

class RegionObject : public GdiObject {
 public:
  explicit RegionObject(RECT rect) : GdiObject(ObjectKind::Region), rect(rect) {}
  RECT rect;  // normalised; empty when right <= left or bottom <= top
};

class PaletteObject : public GdiObject {
 public:
  explicit PaletteObject(std::vector<PALETTEENTRY> entries) : GdiObject(ObjectKind::Palette), entries(std::move(entries)) {}
  int describe(int size, void* out) const override;
  const std::vector<PALETTEENTRY> entries;
};

class DcObject;

// The table. Lookups take its lock briefly; selection counts change under it.
class ObjectTable {
 public:
  static ObjectTable& instance();

  HGDIOBJ insert(std::shared_ptr<GdiObject> object);
  std::shared_ptr<GdiObject> lookup(HGDIOBJ handle) const;
  template <class T>
  std::shared_ptr<T> lookup_as(HGDIOBJ handle, ObjectKind kind) const {
    auto object = lookup(handle);
    if (!object || object->kind() != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
  }
  std::shared_ptr<DcObject> lookup_dc(HDC dc) const;

  // DeleteObject: false (with the error set) for an unknown, selected or DC handle.
  bool remove(HGDIOBJ handle);
  bool remove_dc(HDC dc);

  // Swaps what a DC holds in one slot, keeping the selection counts right. A bitmap that is
  // not stock may be selected into one DC only: false then.
  template <class T>
  bool select(std::shared_ptr<T>& slot, std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    if (slot == object) return true;
    if (!may_select(*object)) return false;
    ++object->selections_;
    if (slot) --slot->selections_;
    slot = std::move(object);
    return true;
  }
  void deselect(GdiObject* object);

  // Stock objects by GetStockObject index (null when there is none).
  std::shared_ptr<GdiObject> stock(int index) const;
  // Replaces a stock object (the table makes the stock fonts itself).
  void register_stock(int index, std::shared_ptr<GdiObject> object);
  // The 1 x 1 monochrome bitmap of new memory DCs.
  std::shared_ptr<BitmapObject> default_bitmap() const { return default_bitmap_; }

 private:
  ObjectTable();
  bool may_select(const GdiObject& object) const;
  HGDIOBJ insert_locked(std::shared_ptr<GdiObject> object);

  mutable std::mutex mutex_;
  std::uintptr_t next_ = 0x10000;  // small values are system-colour brushes in FillRect
  std::unordered_map<std::uintptr_t, std::shared_ptr<GdiObject>> objects_;
  std::vector<std::shared_ptr<GdiObject>> stock_;
  std::shared_ptr<BitmapObject> default_bitmap_;
};

inline ObjectTable& objects() { return ObjectTable::instance(); }

}  // namespace platform::gdi
