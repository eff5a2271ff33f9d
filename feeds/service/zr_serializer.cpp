/*
 * Packs values into a stream as id, length and bytes, and unpacks them against a table of
 * definitions. ReadAll drives the reading: it appends an empty value, ReadProperty matches the id
 * to a definition, and ReadValueBytes fills the value's shared buffer. Values point at records
 * inside definitions_, so the definitions have to stay alive while values are in use. SetStreams
 * comes first; without a stream nothing is read or written.
 */
#include "feeds/service/zr_serializer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/base/text.h"

// Text values are UTF-16LE in the stream and are handed out in place.
static_assert(std::endian::native == std::endian::little);

namespace {

std::string_view NameOf(const char (&name)[20]) { return std::string_view(name, strnlen(name, sizeof name)); }

// Values whose length the stream cannot vouch for are read in steps of this size, so that a
// damaged length never becomes one huge allocation.
constexpr std::uint32_t kReadStep = 64 * 1024;

}  // namespace

void AddPropertyDefinition(CZrSerializeDefinitions& set, std::int16_t id, std::int16_t type, std::string_view name) {
  auto record = std::make_unique<_ZRSERIALIZE_PROPERTY>();
  std::memset(record.get(), 0, sizeof *record);
  // At most 19 characters are copied into the zeroed record, so the name keeps its terminator; a
  // name of 25 characters is stored, and later found, by its first 19.
  std::memcpy(record->name, name.data(), std::min<std::size_t>(name.size(), sizeof record->name - 1));
  record->id = id;
  record->type = type;
  set.properties.Append() = std::move(record);
}

const char16_t* CZrSerializeProperty::Text() const {
  return IsEmpty() ? nullptr : buffer_->storage.get();
}

std::u16string_view CZrSerializeProperty::TextView() const {
  return IsEmpty() ? std::u16string_view() : std::u16string_view(buffer_->storage.get(), Length() / 2);
}

CZrSerializeProperty::Buffer& CZrSerializeProperty::Reserve(std::uint32_t n) {
  // A buffer that another copy shares is left alone and replaced, since writing into it would
  // change that copy's value too.
  if (!buffer_ || buffer_.use_count() >= 2 || buffer_->capacity < n) {
    auto b = std::make_shared<Buffer>();
    b->capacity = n;
    // Whole UTF-16 units for the bytes, and one more so that a text always ends in a zero.
    b->storage = std::make_unique<char16_t[]>(static_cast<std::size_t>(n) / 2 + 2);
    buffer_ = std::move(b);
  }
  buffer_->length = 0;
  return *buffer_;
}

void CZrSerializer::SetStreams(CZrInputStream* in, CZrOutputStream* out) {
  in_ = in;
  out_ = out;
  damaged_ = false;
}

long CZrSerializer::WriteProperty(std::int16_t id, const void* data, std::uint32_t length) {
  if (!out_) return -1;
  long sum = ZrWriteU16(*out_, static_cast<std::uint16_t>(id));
  sum += ZrWriteU32(*out_, length);
  if (length > 0) sum += out_->Write(data, static_cast<long>(length));
  return sum;
}

long CZrSerializer::WritePropertyByName(std::string_view name, std::u16string_view text) {
  for (std::int32_t i = definitions_.properties.GetCount() - 1; i >= 0; --i) {
    const _ZRSERIALIZE_PROPERTY& def = *definitions_.properties[i];
    if (!platform::equal_nocase_utf8(NameOf(def.name), name)) continue;
    if (text.size() > std::numeric_limits<std::uint32_t>::max() / 2) return -1;
    return WriteProperty(def.id, text.data(), static_cast<std::uint32_t>(text.size() * 2));
  }
  return -1;
}

const _ZRSERIALIZE_PROPERTY* CZrSerializer::FindById(std::int16_t id) const {
  for (std::int32_t i = 0; i < definitions_.properties.GetCount(); ++i)
    if (definitions_.properties[i]->id == id) return definitions_.properties[i].get();
  return nullptr;
}

bool CZrSerializer::ReadValueBytes(CZrSerializeProperty& value, std::uint32_t length, bool text) {
  // Text gets two more bytes for its terminator; the sum is taken in 64 bits so that a length near
  // the 32-bit limit is refused instead of wrapping to a small one.
  const std::uint64_t room = std::uint64_t{length} + (text ? 2 : 0);
  if (room > std::numeric_limits<std::uint32_t>::max()) return false;
  long available = in_->Available();
  if (available >= 0 && length > static_cast<std::uint64_t>(available)) return false;

  std::vector<std::uint8_t> staged;  // only for streams that cannot say what they hold
  std::uint8_t* target = nullptr;
  if (available >= 0) {
    target = value.Reserve(static_cast<std::uint32_t>(room)).bytes();
  }
  std::uint32_t done = 0;
  while (done < length) {
    std::uint32_t step = length - done;
    if (!target) {
      step = std::min(step, kReadStep);
      // Growing may move the bytes, so the read position is worked out anew from staged.data() in
      // each round.
      staged.resize(done + step);
    }
    long got = in_->Read((target ? target : staged.data()) + done, static_cast<long>(step));
    if (got <= 0) break;
    done += static_cast<std::uint32_t>(std::min<long>(got, step));
  }
  if (done < length) return false;
  if (!target) {
    target = value.Reserve(static_cast<std::uint32_t>(room)).bytes();
    std::memcpy(target, staged.data(), length);
  }
  auto& buffer = *value.buffer_;
  buffer.length = length;
  // Zero everything behind the value, so that a text ends in a terminator.
  const std::size_t storage_bytes = (static_cast<std::size_t>(buffer.capacity) / 2 + 2) * 2;
  // For a 4-byte text in a fresh buffer the capacity is 6 and the storage 10 bytes, so bytes 4 to
  // 9 are cleared; in a reused buffer this also wipes the remains of a longer value.
  std::memset(target + length, 0, storage_bytes - length);
  return true;
}

long CZrSerializer::ReadProperty(CZrSerializeProperty& value) {
  if (!in_) return 0;
  std::uint16_t id = 0;
  long got = ZrReadU16(*in_, id);
  // No byte at all is the regular end of the input; a single byte means it broke off inside an id.
  if (got <= 0) return 0;
  if (got < 2) {
    damaged_ = true;
    return 0;
  }
  const _ZRSERIALIZE_PROPERTY* def = FindById(static_cast<std::int16_t>(id));
  // The length has not been read at this point, so an unknown id ends the reading: the stream now
  // stands in the middle of that record.
  if (!def) return 0;
  value.definition_ = def;
  std::uint32_t length = 0;
  if (ZrReadU32(*in_, length) != 4) {
    value.buffer_.reset();
    damaged_ = true;
    return 0;
  }
  if (length == 0) {
    value.buffer_.reset();
    return 1;
  }
  if (!ReadValueBytes(value, length, def->type == kZrPropertyText)) {
    value.buffer_.reset();
    damaged_ = true;
    return 0;
  }
  return 1;
}

long CZrSerializer::ReadAll() {
  values_.SetSize(0);
  damaged_ = false;
  for (;;) {
    CZrSerializeProperty& value = values_.Append();
    if (ReadProperty(value) <= 0) break;
  }
  // The slot appended for the read that failed goes again: after three good records there are four
  // slots, and 3 is returned.
  values_.RemoveAt(values_.GetCount() - 1);
  return values_.GetCount();
}

const CZrSerializeProperty& CZrSerializer::GetValue(std::string_view name) const {
  for (std::int32_t i = values_.GetCount() - 1; i >= 0; --i) {
    const _ZRSERIALIZE_PROPERTY* def = values_[i].Definition();
    if (def && NameOf(def->name) == name) return values_[i];
  }
  static const CZrSerializeProperty empty;
  return empty;
}
