// The compiled form of a module's resources, one format for resources built into a program and
// for resource modules that programs load from the device as data files.
//
// Layout (little-endian):
//   header   "SRES", version (u32, 1), entry count (u32), reserved (u32)
//   entries  count x { type id (u32), type name offset (u32), name id (u32), name offset (u32),
//                      language (u16), reserved (u16), data offset (u32), data size (u32) }
//   pool     names (UTF-16LE, NUL-terminated) and data, each at a 4-byte boundary
// A type or name is an id when its offset is 0, else the text at the offset (offsets count from
// the image start). Readers check every offset and size against the image.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace platform::res {

// A resource type or name: a 16-bit id or a text (compared without regard to case).
struct Key {
  std::uint32_t id = 0;  // when `name` is empty
  std::u16string name;
  bool operator==(const Key&) const = default;
};

struct Entry {
  Key type;
  Key name;
  std::uint16_t language = 0;
  std::vector<std::uint8_t> data;
};

// A view of a parsed image: entries point into the image's bytes.
struct EntryView {
  Key type;
  Key name;
  std::uint16_t language = 0;
  std::span<const std::uint8_t> data;
};

std::vector<std::uint8_t> encode_image(const std::vector<Entry>& entries);
// ERROR_BAD_FORMAT when the bytes are no resource image, ERROR_INVALID_DATA when it is damaged.
Result<std::vector<EntryView>> parse_image(std::span<const std::uint8_t> image);

// Standard types.
constexpr std::uint32_t kCursor = 1, kBitmap = 2, kIcon = 3, kMenu = 4, kDialog = 5, kString = 6,
                        kAccelerator = 9, kRcData = 10, kGroupIcon = 14, kVersion = 16;
// Soft-key bars are a type of their own, named by text.
inline const char16_t* const kSoftKeyBarType = u"SOFTKEYBAR";

}  // namespace platform::res
