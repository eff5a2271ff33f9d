// Record files "ZRNEAT 1.0": one object type per file. Layout, all numbers little-endian:
//
//   0        11 bytes  magic "ZRNEAT 1.0" and a zero byte
//   11       64 bytes  header (ZrNeatHeader)
//   75       D bytes   field definitions, 24 bytes each (_ZRNEAT_DEFINE_FIELD)
//   75+D     G bytes   gap (0 in every file written)
//   S        C x R     record slots; record n (from 1) at S + (n - 1) x R
//   E        rest      data area: contents of variable-length fields in writing order
//
// Every count, offset and length read from a file is checked against the file's size before
// it is used: a damaged file is refused at opening, a damaged record is reported as such.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "feeds/service/zr_file.h"
#include "feeds/service/zr_stream.h"
#include "feeds/zr/zr_array.h"
#include "platform/api/types.h"

// An unaligned little-endian integer as it lies in the file.
template <class T>
struct ZrLe {
  std::uint8_t bytes[sizeof(T)];
  T get() const {
    std::uint64_t v = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | bytes[i];
    return static_cast<T>(v);
  }
  void set(T value) {
    auto v = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};
using ZrLeU16 = ZrLe<std::uint16_t>;
using ZrLeU32 = ZrLe<std::uint32_t>;

inline constexpr char kZrNeatMagic[11] = {'Z', 'R', 'N', 'E', 'A', 'T', ' ', '1', '.', '0', '\0'};
constexpr std::uint32_t kZrNeatHeaderOffset = 11;
constexpr std::uint32_t kZrNeatDefinitionsOffset = 75;
constexpr std::uint32_t kZrNeatMaxRecordSize = 32767;

// Field types.
constexpr std::uint16_t kZrNeatInt16 = 1;
constexpr std::uint16_t kZrNeatInt32 = 2;
constexpr std::uint16_t kZrNeatDate = 4;
constexpr std::uint16_t kZrNeatBlockCounted = 16;  // declared size + 2 bytes
constexpr std::uint16_t kZrNeatBlock = 17;
constexpr std::uint16_t kZrNeatData = 256;  // and above: variable-length data

struct ZrNeatHeader {
  char name[20];                // object name, zero-terminated, at most 19 characters
  ZrLeU32 capacity;             // C: record slots
  ZrLeU32 count;                // records 1..count are in use
  ZrLeU32 first_record;         // S
  ZrLeU32 records_end;          // E
  ZrLeU32 definitions_end;      // 75 + D
  ZrLeU16 zero;
  ZrLeU16 gap;                  // G
  ZrLeU16 field_count;          // F
  ZrLeU16 object_count;         // N: nested object definitions
  ZrLeU32 definitions_size;     // D
  std::uint8_t unused[12];      // written as zeros, ignored when read
};
static_assert(sizeof(ZrNeatHeader) == 64);

struct _ZRNEAT_DEFINE_FIELD {
  char name[20];  // zero-terminated, at most 19 characters
  ZrLeU16 type;
  ZrLeU16 size;
};
static_assert(sizeof(_ZRNEAT_DEFINE_FIELD) == 24);

// A date and time place (type 4); the day of the week is not kept.
struct ZrNeatDatePlace {
  ZrLeU16 milliseconds;
  ZrLeU16 year;
  std::uint8_t month, day, hour, minute, second, zero;
};
static_assert(sizeof(ZrNeatDatePlace) == 10);

// A variable-length place (type 256 and above): the data's offset from E and its length.
struct ZrNeatDataPlace {
  ZrLeU32 offset;
  ZrLeU32 length;
};
static_assert(sizeof(ZrNeatDataPlace) == 8);

// Bytes a field of this type and declared size takes in the record.
std::uint32_t ZrNeatPlaceSize(std::uint16_t type, std::uint16_t size);

// An object definition being built: name, capacity and fields in record order. Nested object
// definitions are not supported (no file of the feed reader has any).
class _ZRNEAT_DEFINE_OBJECT {
 public:
  void InitObject(std::string_view name, std::uint32_t capacity);
  // The size is the table's for types 1, 2, 4 and 256 and above, as given for 16 and 17, and
  // 0 otherwise. Returns 1.
  int AddField(std::string_view name, std::uint16_t type, std::uint16_t size = 0);
  void FinishObject();

  const ZrNeatHeader& Block() const { return block_; }
  const CZrArray<_ZRNEAT_DEFINE_FIELD>& Fields() const { return fields_; }

 private:
  ZrNeatHeader block_{};
  CZrArray<_ZRNEAT_DEFINE_FIELD> fields_;
};

class CZrNeatFile;
class CZrNeatFieldInputStream;

// One field of the record in memory: its definition and its place in the record buffer.
class CZrNeatField {
 public:
  CZrNeatField() = default;
  CZrNeatField(CZrNeatField&& other) noexcept = default;
  CZrNeatField& operator=(CZrNeatField&& other) noexcept = default;
  virtual ~CZrNeatField() = default;

  const _ZRNEAT_DEFINE_FIELD& Definition() const { return definition_; }
  std::string_view Name() const;
  std::uint16_t Type() const { return definition_.type.get(); }
  bool HasPlace() const { return place_ != nullptr; }
  std::uint32_t PlaceSize() const { return place_size_; }
  const std::uint8_t* Place() const { return place_; }

  // Type 1 as signed 16-bit, type 2 as 32-bit; other types read 0 and ignore the set.
  long GetInt() const;
  void SetInt(long value);
  // Stores a 32-bit value whatever the type, cut to the place's size.
  void SetRaw32(std::uint32_t value);
  // Date fields only; reading leaves the day of the week as it was. false for other fields.
  bool GetDate(SYSTEMTIME& date) const;
  void SetDate(const SYSTEMTIME& date);
  // Variable-length fields only (null otherwise): the stored data, and the bytes waiting to be
  // appended when the record is written.
  CZrInputStream* InputStream() const;
  CZrMemoryStream* OutputStream() const { return output_.get(); }
  // The variable-length place: offset from E and length; false for other fields.
  bool GetDataPlace(std::uint32_t& offset, std::uint32_t& length) const;

 private:
  friend class CZrNeatFile;
  _ZRNEAT_DEFINE_FIELD definition_{};
  std::uint8_t* place_ = nullptr;
  std::uint32_t place_size_ = 0;
  CZrStreamPtr<CZrNeatFieldInputStream> input_;
  CZrStreamPtr<CZrMemoryStream> output_;
};

// The record held in memory: one value per field over a buffer of R bytes.
class CZrNeatRecord {
 public:
  // Compared case-insensitively; an unknown name gives a shared field without a place.
  CZrNeatField& Field(std::string_view name);
  CZrNeatField& Field(std::int32_t index);
  std::int32_t FieldCount() const { return fields_.GetCount(); }
  // The record number the buffer holds (0 = none).
  long Number() const { return number_; }
  // True when the slot could not be read whole or a variable-length place points outside
  // the file's data area; its data then reads as nothing.
  bool IsDamaged() const;

 private:
  friend class CZrNeatFile;
  std::vector<std::uint8_t> buffer_;
  long number_ = 0;
  bool short_read_ = false;
  CZrArray<CZrNeatField> fields_;
  const CZrNeatFile* file_ = nullptr;
};

// Reads a variable-length field's stored bytes from the file, never beyond the field.
class CZrNeatFieldInputStream final : public CZrInputStream {
 public:
  long Read(void* buffer, long n) override;
  long Available() override;
  long AddRef() override { return ++refs_; }
  long Release() override;

 private:
  friend class CZrNeatFile;
  friend class CZrNeatField;
  ~CZrNeatFieldInputStream() override = default;
  // Restarts at the place's offset when another record was loaded into the buffer.
  void Sync();

  long refs_ = 0;
  const std::uint8_t* place_ = nullptr;
  CZrNeatFile* file_ = nullptr;
  std::uint32_t seen_offset_ = 0;
  std::uint64_t seen_load_ = 0;
  std::uint64_t position_ = 0;  // from E
};

class CZrNeatFile {
 public:
  CZrNeatFile() = default;
  ~CZrNeatFile() { Close(); }
  CZrNeatFile(const CZrNeatFile&) = delete;
  CZrNeatFile& operator=(const CZrNeatFile&) = delete;

  // 1, or 0 when the file cannot be opened or written or the definition is unusable.
  int Create(std::u16string_view phone_path, const _ZRNEAT_DEFINE_OBJECT& definition);
  int Create(std::unique_ptr<ZrFile> file, const _ZRNEAT_DEFINE_OBJECT& definition);
  // 0 on success; the system error code when the file cannot be opened (-1 when there is
  // none); -1 for a file that is not a sound record file.
  long Open(std::u16string_view phone_path);
  long Open(std::unique_ptr<ZrFile> file);
  // Writes the header again when the record count changed; always 1.
  int Close();
  bool IsOpen() const { return file_ != nullptr; }

  // -1 for a number outside 1..count; otherwise it becomes current and is returned.
  long GoTo(long number);
  long Move(long step = 1) { return GoTo(current_ + step); }
  long Current() const { return current_; }
  long Count() const { return count_; }
  long Capacity() const { return header_.capacity.get(); }
  const ZrNeatHeader& Header() const { return header_; }
  const std::vector<_ZRNEAT_DEFINE_FIELD>& FieldDefinitions() const { return definitions_; }
  std::uint32_t RecordSize() const { return record_size_; }

  // Makes the buffer hold the current record and returns it.
  CZrNeatRecord& ReadCurrent();
  CZrNeatRecord& Record() { return record_; }
  // 1, or 0 when the slots are full and cannot grow.
  int AppendRecord();
  // 1, or 0 when there is no valid current record or a write failed.
  int WriteRecord();
  // Number of the first record (after the current one, wrapping) whose field holds the key's
  // bytes, which then becomes current; -1 otherwise.
  long Find(std::string_view field, const void* key, std::size_t key_size);
  // Brings the file to the volume; 1 or 0.
  int Flush();
  // Writes the header's record count when it changed and brings the file to the volume, so that
  // the records appended so far count even if the file is never closed; 1, or 0 when a write
  // or the flush failed.
  int Commit();

 private:
  friend class CZrNeatFieldInputStream;
  friend class CZrNeatRecord;
  bool Layout();
  bool ReadSlot(long number);
  bool WriteHeader();
  bool AppendFieldData(CZrNeatField& field);
  bool DataInFile(std::uint32_t offset, std::uint32_t length) const;
  std::uint64_t SlotOffset(long number) const {
    return header_.first_record.get() + std::uint64_t(number - 1) * record_size_;
  }

  std::unique_ptr<ZrFile> file_;
  std::uint64_t file_size_ = 0;
  ZrNeatHeader header_{};
  std::vector<_ZRNEAT_DEFINE_FIELD> definitions_;
  std::uint32_t record_size_ = 0;
  long count_ = 0;
  long count_at_open_ = 0;
  long current_ = 0;
  std::uint64_t loads_ = 0;  // counts refills of the record buffer
  CZrNeatRecord record_;
};
