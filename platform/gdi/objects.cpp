/*
 * Keeps drawing objects and device contexts in one process-wide table, and writes the records that
 * describe them. An inserted object is given its handle under the lock, and lookups return shared
 * pointers, so an object already found outlives the removal of its handle. One mutex guards the
 * map, the stock slots and the selection counts. Those counts decide whether an object may be
 * erased, so each selection must be matched by a release, either by a swap, by deselect or by the
 * removal of the DC.
 */
#include "platform/gdi/objects.h"

#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/gdi/font_objects.h"

namespace platform::gdi {

namespace {

// Valid stock indexes are 0 to 17; DEFAULT_GUI_FONT is the last of them.
constexpr int kStockSlots = 18;

// Follows the describe contract for a fixed-size record: a null buffer asks for the size, a short
// one gets 0 and is left untouched, and a larger one receives just the record.
template <class T>
int write_record(const T& record, int size, void* out) {
  if (!out) return static_cast<int>(sizeof(T));
  if (size < static_cast<int>(sizeof(T))) return 0;
  std::memcpy(out, &record, sizeof(T));
  return static_cast<int>(sizeof(T));
}

}  // namespace

int PenObject::describe(int size, void* out) const {
  return write_record(LOGPEN{static_cast<UINT>(style), POINT{width, 0}, colour}, size, out);
}

int BrushObject::describe(int size, void* out) const {
  return write_record(LOGBRUSH{style, colour, reinterpret_cast<ULONG_PTR>(pattern_source)}, size, out);
}

int BitmapObject::describe(int size, void* out) const {
  const Surface& s = *surface;
  BITMAP bm{};
  bm.bmWidth = s.width();
  bm.bmHeight = s.height();
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(bits_per_pixel(s.format()));
  if (dib) {
    bm.bmWidthBytes = s.stride();
    // Only DIB sections expose their pixels; for a device bitmap bmBits stays null.
    bm.bmBits = surface->data();
  } else {
    // Device bitmaps report rows padded to 2 bytes, as CreateBitmap takes them.
    bm.bmWidthBytes = ((s.width() * bm.bmBitsPixel + 15) / 16) * 2;
  }
  // A DIB section is described in full when the buffer has room for a DIBSECTION or when only the
  // size is asked. With a smaller buffer the caller gets the plain BITMAP, so code that passes
  // sizeof(BITMAP) works for both kinds.
  if (!dib || (out && size < static_cast<int>(sizeof(DIBSECTION)))) return write_record(bm, size, out);
  DIBSECTION ds{};
  ds.dsBm = bm;
  ds.dsBmih = header;
  // Taken from the surface, because a creator may leave this field 0 for uncompressed bitmaps.
  ds.dsBmih.biSizeImage = static_cast<DWORD>(s.size_bytes());
  std::memcpy(ds.dsBitfields, masks, sizeof(masks));
  return write_record(ds, size, out);
}

// Reports the number of entries as a WORD, not the entries themselves.
int PaletteObject::describe(int size, void* out) const {
  return write_record(static_cast<WORD>(entries.size()), size, out);
}

ObjectTable& ObjectTable::instance() {
  // Never destroyed, so destructors of other static objects can still use the table at exit. The
  // language makes the first call's initialisation thread-safe.
  static ObjectTable* table = new ObjectTable();  // lives as long as the process
  return *table;
}

ObjectTable::ObjectTable() : stock_(kStockSlots) {
  // Inserts without the lock, which is fine only because no other thread can reach the table
  // during construction. Indexes that are not added keep a null slot.
  auto add = [this](int index, std::shared_ptr<GdiObject> object) {
    object->stock_ = true;
    insert_locked(object);
    stock_[static_cast<std::size_t>(index)] = std::move(object);
  };
  add(WHITE_BRUSH, std::make_shared<BrushObject>(BS_SOLID, RGB(255, 255, 255)));
  add(LTGRAY_BRUSH, std::make_shared<BrushObject>(BS_SOLID, RGB(192, 192, 192)));
  add(GRAY_BRUSH, std::make_shared<BrushObject>(BS_SOLID, RGB(128, 128, 128)));
  add(DKGRAY_BRUSH, std::make_shared<BrushObject>(BS_SOLID, RGB(64, 64, 64)));
  add(BLACK_BRUSH, std::make_shared<BrushObject>(BS_SOLID, RGB(0, 0, 0)));
  add(NULL_BRUSH, std::make_shared<BrushObject>(BS_NULL, 0));
  add(WHITE_PEN, std::make_shared<PenObject>(PS_SOLID, 0, RGB(255, 255, 255)));
  add(BLACK_PEN, std::make_shared<PenObject>(PS_SOLID, 0, RGB(0, 0, 0)));
  add(NULL_PEN, std::make_shared<PenObject>(PS_NULL, 0, 0));
  add(SYSTEM_FONT, make_stock_font());
  add(DEFAULT_GUI_FONT, make_stock_font());
  // The twenty reserved colours of palette devices.
  static constexpr COLORREF kDefaultPalette[20] = {
      RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),   RGB(0, 0, 128),
      RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192), RGB(192, 220, 192), RGB(166, 202, 240),
      RGB(255, 251, 240), RGB(160, 160, 164), RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),
      RGB(255, 255, 0),   RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};
  std::vector<PALETTEENTRY> entries;
  for (COLORREF c : kDefaultPalette) entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
  add(DEFAULT_PALETTE, std::make_shared<PaletteObject>(std::move(entries)));

  default_bitmap_ = std::make_shared<BitmapObject>(std::make_shared<Surface>(1, 1, PixelFormat::Mono1));
  // It has no stock index, but the flag makes it ignore deletion and lets many DCs hold it at
  // once.
  default_bitmap_->stock_ = true;
  insert_locked(default_bitmap_);
}

// The caller must hold the lock, except in the constructor. Values only go up, 0x10000, 0x10004
// and so on, so a stale handle finds nothing instead of a newer object.
HGDIOBJ ObjectTable::insert_locked(std::shared_ptr<GdiObject> object) {
  const std::uintptr_t value = next_;
  next_ += 4;
  object->handle_ = reinterpret_cast<HGDIOBJ>(value);
  objects_.emplace(value, std::move(object));
  return reinterpret_cast<HGDIOBJ>(value);
}

HGDIOBJ ObjectTable::insert(std::shared_ptr<GdiObject> object) {
  std::lock_guard lock(mutex_);
  return insert_locked(std::move(object));
}

std::shared_ptr<GdiObject> ObjectTable::lookup(HGDIOBJ handle) const {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<DcObject> ObjectTable::lookup_dc(HDC dc) const {
  return lookup_as<DcObject>(reinterpret_cast<HGDIOBJ>(dc), ObjectKind::Dc);
}

bool ObjectTable::remove(HGDIOBJ handle) {
  std::lock_guard lock(mutex_);
  auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == objects_.end() || it->second->kind() == ObjectKind::Dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // Stock objects report success and stay. This comes before the selection check, so deleting one
  // that is selected does not fail either.
  if (it->second->stock_) return true;
  if (it->second->selections_ > 0) {
    SetLastError(ERROR_BUSY);
    return false;
  }
  // Drops only the table's reference; a caller that has looked the object up can finish with it.
  objects_.erase(it);
  return true;
}

bool ObjectTable::remove_dc(HDC dc) {
  // Declared outside the locked block so that the table's reference to the DC is dropped after the
  // mutex is released. The mutex is not recursive, so a destructor calling back into the table
  // under it would deadlock.
  std::shared_ptr<GdiObject> object;
  {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(dc));
    if (it == objects_.end() || it->second->kind() != ObjectKind::Dc) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    object = std::move(it->second);
    objects_.erase(it);
    auto& d = static_cast<DcObject&>(*object);
    // Releases what the DC held, so that those objects can be deleted, and a bitmap selected
    // elsewhere, from now on.
    for (GdiObject* held : {static_cast<GdiObject*>(d.bitmap.get()), static_cast<GdiObject*>(d.pen.get()),
                            static_cast<GdiObject*>(d.brush.get()), d.font.get(), static_cast<GdiObject*>(d.palette.get())})
      if (held) --held->selections_;
  }
  return true;
}

// Called from select with the lock held. Pens, brushes and the like may be shared by several DCs;
// a bitmap that is not stock may be in one only.
bool ObjectTable::may_select(const GdiObject& object) const {
  return object.kind() != ObjectKind::Bitmap || object.stock_ || object.selections_ == 0;
}

// Takes the lock itself, so it must not be called while the lock is held.
void ObjectTable::deselect(GdiObject* object) {
  if (!object) return;
  std::lock_guard lock(mutex_);
  --object->selections_;
}

std::shared_ptr<GdiObject> ObjectTable::stock(int index) const {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= kStockSlots) return nullptr;
  return stock_[static_cast<std::size_t>(index)];
}

void ObjectTable::register_stock(int index, std::shared_ptr<GdiObject> object) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= kStockSlots || !object) return;
  object->stock_ = true;
  // An object already in the table keeps its handle. The one it replaces also stays in the map, so
  // handles given out earlier remain valid.
  if (!object->handle_) insert_locked(object);
  stock_[static_cast<std::size_t>(index)] = std::move(object);
}

}  // namespace platform::gdi
