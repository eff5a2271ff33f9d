// CZrSerializer: named properties (id, name, type) written to a stream as property records
// and read back. A record is the property id (16 bits), the value's length in bytes (32 bits)
// and the value; text values (type 9) are UTF-16LE without a terminator.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "feeds/service/zr_stream.h"
#include "feeds/zr/zr_array.h"

constexpr std::int16_t kZrPropertyText = 9;

struct _ZRSERIALIZE_PROPERTY {
  char name[20];  // 8-bit text, zero-terminated
  std::int16_t id;
  std::int16_t type;
};
static_assert(sizeof(_ZRSERIALIZE_PROPERTY) == 24);

// A set of property definitions. Copies share the records (the array's buffer); the last
// holder frees them.
struct CZrSerializeDefinitions {
  CZrArray<std::unique_ptr<_ZRSERIALIZE_PROPERTY>> properties;
};

void AddPropertyDefinition(CZrSerializeDefinitions& set, std::int16_t id, std::int16_t type, std::string_view name);

// One property value: its definition and a value buffer shared between copies.
class CZrSerializeProperty {
 public:
  const _ZRSERIALIZE_PROPERTY* Definition() const { return definition_; }
  std::uint32_t Length() const { return buffer_ ? buffer_->length : 0; }
  const std::uint8_t* Data() const { return buffer_ ? buffer_->bytes() : nullptr; }
  // The data as zero-terminated UTF-16 text; null for an empty value.
  const char16_t* Text() const;
  std::u16string_view TextView() const;
  bool IsEmpty() const { return Length() == 0; }

 private:
  friend class CZrSerializer;
  struct Buffer {
    std::uint32_t capacity = 0;  // bytes of data room, not counting the terminator room
    std::uint32_t length = 0;
    std::unique_ptr<char16_t[]> storage;  // capacity bytes rounded up, plus a terminator
    std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(storage.get()); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(storage.get()); }
  };
  // Makes the buffer hold at least `n` bytes: reused when no other value shares it and it is
  // large enough, else replaced by a new one of exactly `n` bytes.
  Buffer& Reserve(std::uint32_t n);

  const _ZRSERIALIZE_PROPERTY* definition_ = nullptr;
  std::shared_ptr<Buffer> buffer_;
};

class CZrSerializer {
 public:
  CZrSerializer() = default;
  explicit CZrSerializer(const CZrSerializeDefinitions& definitions) : definitions_(definitions) {}
  virtual ~CZrSerializer() = default;
  CZrSerializer(const CZrSerializer&) = delete;
  CZrSerializer& operator=(const CZrSerializer&) = delete;

  // Shares a set of definitions into this serializer.
  void SetDefinitions(const CZrSerializeDefinitions& definitions) { definitions_ = definitions; }
  const CZrSerializeDefinitions& Definitions() const { return definitions_; }

  // Holds a reference to each stream until the next call or destruction.
  virtual void SetStreams(CZrInputStream* in, CZrOutputStream* out);
  // Writes one property record; the sum of the three write results (-1 without an output).
  virtual long WriteProperty(std::int16_t id, const void* data, std::uint32_t length);
  // The text property of that name (case-insensitive, last definition first); -1 for an
  // unknown name. An absent text writes length 0.
  long WritePropertyByName(std::string_view name, std::u16string_view text);
  // 1 when a property was read into `value`; 0 at the end, at an unknown id or at a damaged
  // record (then IsDamaged() tells so).
  virtual long ReadProperty(CZrSerializeProperty& value);
  // Reads properties until ReadProperty gives 0; the number read.
  long ReadAll();

  // The value read last under that name (exact comparison); a shared empty value otherwise.
  const CZrSerializeProperty& GetValue(std::string_view name) const;
  const CZrArray<CZrSerializeProperty>& Values() const { return values_; }

  // True when the input ended inside a property record or a record claimed more bytes than
  // the stream holds. Cleared by SetStreams and ReadAll.
  bool IsDamaged() const { return damaged_; }

 private:
  const _ZRSERIALIZE_PROPERTY* FindById(std::int16_t id) const;
  bool ReadValueBytes(CZrSerializeProperty& value, std::uint32_t length, bool text);

  CZrSerializeDefinitions definitions_;
  CZrArray<CZrSerializeProperty> values_;
  CZrStreamPtr<CZrInputStream> in_;
  CZrStreamPtr<CZrOutputStream> out_;
  bool damaged_ = false;
};
