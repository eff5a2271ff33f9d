/*
 * Keeps fixed-size records with optional variable-length data in one file, working through a
 * single record buffer. Create or Open checks the sizes and lays the fields over that buffer; GoTo
 * or AppendRecord chooses a record, ReadCurrent loads it, the fields change its bytes in place and
 * WriteRecord stores it. Waiting field data is appended at the end of the file first, so that the
 * slot written afterwards can point to it. The record count grows in memory and reaches the header
 * through Commit, Close or a growth of the slots. Streams notice a refilled buffer by the load
 * counter.
 */
#include "feeds/service/zr_neat.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/base/text.h"

namespace {

// Positions are stored in 32 bits, so sums are made in 64 bits and compared with this before they
// are cut down.
constexpr std::uint64_t kMaxOffset = std::numeric_limits<std::uint32_t>::max();

template <std::size_t N>
std::string_view BoundedName(const char (&name)[N]) {
  // A name read from a damaged file may lack its zero byte; the search stops at the array's end.
  return std::string_view(name, strnlen(name, N));
}

template <std::size_t N>
void CopyName(char (&target)[N], std::string_view name) {
  std::memset(target, 0, N);
  // At most N - 1 bytes are copied, so the last one stays zero: a name of 25 characters keeps its
  // first 19.
  std::memcpy(target, name.data(), std::min(name.size(), N - 1));
}

ZrNeatDataPlace LoadDataPlace(const std::uint8_t* place) {
  ZrNeatDataPlace p;
  std::memcpy(&p, place, sizeof p);
  return p;
}

}  // namespace

std::uint32_t ZrNeatPlaceSize(std::uint16_t type, std::uint16_t size) {
  switch (type) {
    case kZrNeatInt16: return 2;
    case kZrNeatInt32: return 4;
    case kZrNeatDate: return sizeof(ZrNeatDatePlace);
    // Widened before adding, so a declared 65535 gives 65537 and does not wrap to 1. Layout then
    // refuses it as too large.
    case kZrNeatBlockCounted: return std::uint32_t{size} + 2;
    case kZrNeatBlock: return size;
    // A type outside the table takes no room in the record, so the field after it starts at the
    // same offset.
    default: return type >= kZrNeatData ? sizeof(ZrNeatDataPlace) : 0;
  }
}

// ---- definitions

void _ZRNEAT_DEFINE_OBJECT::InitObject(std::string_view name, std::uint32_t capacity) {
  fields_.Release();
  block_ = ZrNeatHeader{};
  CopyName(block_.name, name);
  block_.capacity.set(capacity);
}

int _ZRNEAT_DEFINE_OBJECT::AddField(std::string_view name, std::uint16_t type, std::uint16_t size) {
  _ZRNEAT_DEFINE_FIELD& field = fields_.Append();
  field = _ZRNEAT_DEFINE_FIELD{};
  CopyName(field.name, name);
  field.type.set(type);
  // Stays 0 for types outside the table. For types of fixed size the caller's size is ignored, so
  // a stored definition agrees with the place the field really gets.
  std::uint16_t stored = 0;
  if (type == kZrNeatBlockCounted || type == kZrNeatBlock)
    stored = size;
  else if (type == kZrNeatInt16 || type == kZrNeatInt32 || type == kZrNeatDate || type >= kZrNeatData)
    stored = static_cast<std::uint16_t>(ZrNeatPlaceSize(type, 0));
  field.size.set(stored);
  return 1;
}

void _ZRNEAT_DEFINE_OBJECT::FinishObject() {
  block_.field_count.set(static_cast<std::uint16_t>(fields_.GetCount()));
  block_.object_count.set(0);
}

// ---- fields

std::string_view CZrNeatField::Name() const { return BoundedName(definition_.name); }

long CZrNeatField::GetInt() const {
  if (!place_) return 0;
  if (Type() == kZrNeatInt16) {
    ZrLeU16 v;
    std::memcpy(&v, place_, 2);
    // The cast through a signed 16-bit type restores the sign: stored bytes FF FF read as -1, not
    // 65535.
    return static_cast<std::int16_t>(v.get());
  }
  if (Type() == kZrNeatInt32) {
    ZrLeU32 v;
    std::memcpy(&v, place_, 4);
    return static_cast<std::int32_t>(v.get());
  }
  return 0;
}

void CZrNeatField::SetInt(long value) {
  if (!place_) return;
  if (Type() == kZrNeatInt16) {
    ZrLeU16 v;
    // Only the low 16 bits are kept, so 40000 reads back as -25536.
    v.set(static_cast<std::uint16_t>(value));
    std::memcpy(place_, &v, 2);
  } else if (Type() == kZrNeatInt32) {
    ZrLeU32 v;
    v.set(static_cast<std::uint32_t>(value));
    std::memcpy(place_, &v, 4);
  }
}

void CZrNeatField::SetRaw32(std::uint32_t value) {
  if (!place_) return;
  ZrLeU32 v;
  v.set(value);
  // The low bytes come first, so a 2-byte place given 0x00012345 keeps 0x2345. The limit protects
  // the next field's bytes.
  std::memcpy(place_, &v, std::min<std::uint32_t>(4, place_size_));
}

bool CZrNeatField::GetDate(SYSTEMTIME& date) const {
  if (!place_ || Type() != kZrNeatDate) return false;
  ZrNeatDatePlace p;
  std::memcpy(&p, place_, sizeof p);
  date.wMilliseconds = p.milliseconds.get();
  date.wYear = p.year.get();
  date.wMonth = p.month;
  date.wDay = p.day;
  date.wHour = p.hour;
  date.wMinute = p.minute;
  date.wSecond = p.second;
  return true;
}

void CZrNeatField::SetDate(const SYSTEMTIME& date) {
  if (!place_ || Type() != kZrNeatDate) return;
  ZrNeatDatePlace p{};
  p.milliseconds.set(date.wMilliseconds);
  p.year.set(date.wYear);
  p.month = static_cast<std::uint8_t>(date.wMonth);
  p.day = static_cast<std::uint8_t>(date.wDay);
  p.hour = static_cast<std::uint8_t>(date.wHour);
  p.minute = static_cast<std::uint8_t>(date.wMinute);
  p.second = static_cast<std::uint8_t>(date.wSecond);
  std::memcpy(place_, &p, sizeof p);
}

CZrInputStream* CZrNeatField::InputStream() const { return input_.get(); }

bool CZrNeatField::GetDataPlace(std::uint32_t& offset, std::uint32_t& length) const {
  if (!place_ || Type() < kZrNeatData) return false;
  ZrNeatDataPlace p = LoadDataPlace(place_);
  offset = p.offset.get();
  length = p.length.get();
  return true;
}

// ---- the record in memory

CZrNeatField& CZrNeatRecord::Field(std::string_view name) {
  for (CZrNeatField& f : fields_)
    if (platform::equal_nocase_utf8(f.Name(), name)) return f;
  // The fallback has no place, so its setters do nothing and its getters give 0, false or null.
  // Callers can chain calls without testing the name first.
  static CZrNeatField none;
  return none;
}

CZrNeatField& CZrNeatRecord::Field(std::int32_t index) {
  if (index >= 0 && index < fields_.GetCount()) return fields_[index];
  static CZrNeatField none;
  return none;
}

bool CZrNeatRecord::IsDamaged() const {
  if (short_read_) return true;
  // With no record loaded there is nothing to judge.
  if (!file_ || number_ == 0) return false;
  for (std::int32_t i = 0; i < fields_.GetCount(); ++i) {
    std::uint32_t offset = 0, length = 0;
    if (fields_[i].GetDataPlace(offset, length) && !file_->DataInFile(offset, length)) return true;
  }
  return false;
}

// ---- field input stream

long CZrNeatFieldInputStream::Release() {
  // The count is kept in a local because the members are gone after the delete.
  long left = --refs_;
  if (left == 0) delete this;
  return left;
}

void CZrNeatFieldInputStream::Sync() {
  std::uint32_t offset = LoadDataPlace(place_).offset.get();
  // Both tests are needed: a newly loaded record may have data at the same offset, and WriteRecord
  // may give a field its data without a reload. Otherwise reading continues where it stopped.
  if (offset != seen_offset_ || file_->loads_ != seen_load_) {
    seen_offset_ = offset;
    seen_load_ = file_->loads_;
    position_ = offset;
  }
}

long CZrNeatFieldInputStream::Read(void* buffer, long n) {
  // Close clears these pointers in streams that outlive the file, so a late read ends here with -1
  // and does not touch a freed buffer.
  if (!place_ || !file_ || !file_->file_ || !buffer) return -1;
  if (n <= 0) return 0;
  Sync();
  ZrNeatDataPlace p = LoadDataPlace(place_);
  const std::uint32_t offset = p.offset.get(), length = p.length.get();
  if (length == 0) return 0;
  if (!file_->DataInFile(offset, length)) return -1;
  const std::uint64_t end = std::uint64_t{offset} + length;
  if (position_ >= end) return 0;
  // Reading stops at the field's end: with offset 100, length 50 and position 140, a request for
  // 20 bytes gives 10.
  const auto k = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), end - position_));
  // The position counts from the end of the record slots, so the start of the data area is added
  // here.
  long long got = file_->file_->ReadAt(file_->header_.records_end.get() + position_, buffer, k);
  if (got < 0) return -1;
  position_ += static_cast<std::uint64_t>(got);
  return static_cast<long>(got);
}

long CZrNeatFieldInputStream::Available() {
  if (!place_ || !file_ || !file_->file_) return -1;
  Sync();
  ZrNeatDataPlace p = LoadDataPlace(place_);
  const std::uint32_t offset = p.offset.get(), length = p.length.get();
  if (length == 0) return 0;
  if (!file_->DataInFile(offset, length)) return -1;
  const std::uint64_t end = std::uint64_t{offset} + length;
  return position_ >= end ? 0 : static_cast<long>(end - position_);
}

// ---- the record file

bool CZrNeatFile::DataInFile(std::uint32_t offset, std::uint32_t length) const {
  if (length == 0) return true;
  // The sum is made in 64 bits; in 32 bits a damaged offset of 0xFFFFFFF0 with length 0x20 would
  // wrap to 0x10 and seem to fit.
  return std::uint64_t{header_.records_end.get()} + offset + length <= file_size_;
}

bool CZrNeatFile::Layout() {
  std::uint64_t size = 0;
  for (const auto& d : definitions_) size += ZrNeatPlaceSize(d.type.get(), d.size.get());
  // The sum is checked before the buffer is allocated. It also keeps the record size above 0,
  // which a definition with only unknown types would not give.
  if (size == 0 || size > kZrNeatMaxRecordSize) return false;
  record_size_ = static_cast<std::uint32_t>(size);
  // The buffer must have its final size before the places are handed out below, since they point
  // into it and a later reallocation would leave them dangling.
  record_.buffer_.assign(record_size_, 0);
  record_.fields_.SetSize(static_cast<std::int32_t>(definitions_.size()), 0);
  record_.number_ = 0;
  record_.short_read_ = false;
  record_.file_ = this;
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < definitions_.size(); ++i) {
    CZrNeatField& f = record_.fields_[static_cast<std::int32_t>(i)];
    f.definition_ = definitions_[i];
    f.place_size_ = ZrNeatPlaceSize(f.Type(), f.definition_.size.get());
    // Places follow each other without padding: a 32-bit number, a date and a data field start at
    // 0, 4 and 14 in a record of 22 bytes.
    f.place_ = record_.buffer_.data() + offset;
    offset += f.place_size_;
    if (f.Type() >= kZrNeatData) {
      // The input stream watches the place itself, so it follows whatever record the buffer holds.
      // The output stream collects new bytes until WriteRecord appends them.
      auto* in = new CZrNeatFieldInputStream;
      in->place_ = f.place_;
      in->file_ = this;
      f.input_ = in;
      f.output_ = new CZrMemoryStream;
    }
  }
  return true;
}

int CZrNeatFile::Create(std::u16string_view phone_path, const _ZRNEAT_DEFINE_OBJECT& definition) {
  // Closing comes first because an open file lets others only read: opening the same path again
  // for writing would fail.
  Close();
  auto file = ZrOpenDeviceFile(phone_path, true);
  if (!file) return 0;
  return Create(std::move(file.value()), definition);
}

int CZrNeatFile::Create(std::unique_ptr<ZrFile> file, const _ZRNEAT_DEFINE_OBJECT& definition) {
  Close();
  if (!file) return 0;
  const auto& fields = definition.Fields();
  const std::uint32_t field_count = static_cast<std::uint32_t>(fields.GetCount());
  if (field_count == 0 || field_count > 0xFFFF) return 0;

  // Both counts are 0 after the Close above, so closing on failure does not write a header.
  auto fail = [this] {
    Close();
    return 0;
  };
  header_ = definition.Block();
  for (std::uint32_t i = 0; i < field_count; ++i) definitions_.push_back(fields[static_cast<std::int32_t>(i)]);
  if (!Layout()) return fail();

  const std::uint32_t d = field_count * sizeof(_ZRNEAT_DEFINE_FIELD);
  const std::uint64_t s = kZrNeatDefinitionsOffset + std::uint64_t{d};
  // With 3 fields, 22-byte records and 10 slots, the definitions take 72 bytes, the slots start at
  // 75 + 72 = 147 and end at 147 + 220 = 367.
  const std::uint64_t e = s + std::uint64_t{record_size_} * header_.capacity.get();
  if (e > kMaxOffset) return fail();
  header_.count.set(0);
  header_.first_record.set(static_cast<std::uint32_t>(s));
  header_.records_end.set(static_cast<std::uint32_t>(e));
  header_.definitions_end.set(static_cast<std::uint32_t>(s));
  header_.zero.set(0);
  header_.gap.set(0);
  header_.field_count.set(static_cast<std::uint16_t>(field_count));
  header_.object_count.set(0);
  header_.definitions_size.set(d);
  std::memset(header_.unused, 0, sizeof header_.unused);

  file_ = std::move(file);
  // An existing file is cut or extended, not cleared. Old bytes in the slots do no harm: the count
  // is 0, and a slot is written whole before it counts.
  bool ok = file_->SetSize(e) && file_->WriteAt(0, kZrNeatMagic, sizeof kZrNeatMagic) &&
            file_->WriteAt(kZrNeatHeaderOffset, &header_, sizeof header_) &&
            file_->WriteAt(kZrNeatDefinitionsOffset, definitions_.data(), d);
  if (!ok) return fail();
  file_size_ = e;
  count_ = count_at_open_ = 0;
  current_ = 0;
  return 1;
}

long CZrNeatFile::Open(std::u16string_view phone_path) {
  Close();
  auto file = ZrOpenDeviceFile(phone_path, false);
  // An error without a code becomes -1, since 0 would tell the caller that the file is open.
  if (!file) return file.error() ? static_cast<long>(file.error()) : -1;
  return Open(std::move(file.value()));
}

long CZrNeatFile::Open(std::unique_ptr<ZrFile> file) {
  Close();
  if (!file) return -1;
  file_ = std::move(file);
  auto refuse = [this] {
    Close();
    return -1L;
  };

  std::uint64_t size = 0;
  if (!file_->GetSize(size) || size < kZrNeatDefinitionsOffset) return refuse();
  char magic[sizeof kZrNeatMagic];
  if (file_->ReadAt(0, magic, sizeof magic) != static_cast<long long>(sizeof magic) ||
      std::memcmp(magic, kZrNeatMagic, sizeof magic) != 0)
    return refuse();
  if (file_->ReadAt(kZrNeatHeaderOffset, &header_, sizeof header_) != static_cast<long long>(sizeof header_))
    return refuse();

  // The definitions: at least one field, no nested objects, and the block inside the file.
  const std::uint64_t d = header_.definitions_size.get();
  const std::uint32_t field_count = header_.field_count.get();
  // The block's size is checked against the file before memory is taken for the definitions.
  if (d < sizeof(_ZRNEAT_DEFINE_FIELD) || kZrNeatDefinitionsOffset + d > size) return refuse();
  if (header_.object_count.get() != 0 || d != std::uint64_t{field_count} * sizeof(_ZRNEAT_DEFINE_FIELD))
    return refuse();
  definitions_.resize(field_count);
  if (file_->ReadAt(kZrNeatDefinitionsOffset, definitions_.data(), d) != static_cast<long long>(d)) return refuse();
  // Layout must run before the slot checks, which need the record size computed from the
  // definitions.
  if (!Layout()) return refuse();

  // The record slots: where the header says, with the records in use inside the file. The
  // slots behind them may end past the file's end (a grown file whose new slots were never
  // written); they are not read.
  const std::uint64_t s = header_.first_record.get();
  const std::uint64_t capacity = header_.capacity.get();
  const std::uint64_t count = header_.count.get();
  if (s != kZrNeatDefinitionsOffset + d + header_.gap.get()) return refuse();
  // The stored end must match the computed one exactly, because both slot positions and data
  // offsets depend on it.
  if (header_.records_end.get() != s + capacity * record_size_) return refuse();
  if (count > capacity || s + count * record_size_ > size) return refuse();

  file_size_ = size;
  count_ = count_at_open_ = static_cast<long>(count);
  current_ = 0;
  return 0;
}

bool CZrNeatFile::WriteHeader() {
  header_.count.set(static_cast<std::uint32_t>(count_));
  return file_->WriteAt(kZrNeatHeaderOffset, &header_, sizeof header_);
}

int CZrNeatFile::Close() {
  // Must come before the reset below, which clears the file, the header and the counts.
  if (file_ && count_ != count_at_open_) WriteHeader();
  file_.reset();
  // Streams still held elsewhere read nothing from now on.
  for (CZrNeatField& f : record_.fields_) {
    // Streams are detached before the fields release them, since another holder may keep one alive
    // after this object is gone.
    if (f.input_) {
      f.input_->file_ = nullptr;
      f.input_->place_ = nullptr;
    }
  }
  record_.fields_.Release();
  record_.buffer_.clear();
  record_.number_ = 0;
  record_.short_read_ = false;
  record_.file_ = nullptr;
  definitions_.clear();
  header_ = ZrNeatHeader{};
  record_size_ = 0;
  count_ = count_at_open_ = 0;
  current_ = 0;
  file_size_ = 0;
  return 1;
}

long CZrNeatFile::GoTo(long number) {
  if (number < 1 || number > count_) return -1;
  current_ = number;
  return number;
}

bool CZrNeatFile::ReadSlot(long number) {
  long long got = file_->ReadAt(SlotOffset(number), record_.buffer_.data(), record_size_);
  const std::size_t whole = got < 0 ? 0 : static_cast<std::size_t>(got);
  // The missing tail is cleared so that bytes of the record loaded before do not show through:
  // after 10 of 22 bytes, 10 to 21 become zero.
  if (whole < record_size_) std::fill(record_.buffer_.begin() + static_cast<std::ptrdiff_t>(whole), record_.buffer_.end(), 0);
  record_.short_read_ = whole < record_size_;
  // Set even after a failed read, so ReadCurrent does not try again and IsDamaged can report this
  // record.
  record_.number_ = number;
  ++loads_;
  return !record_.short_read_;
}

CZrNeatRecord& CZrNeatFile::ReadCurrent() {
  // A record already in the buffer is not read again, which keeps changes not yet written. After
  // AppendRecord the current number is above the count, so the blank record is returned as it is.
  if (file_ && current_ >= 1 && current_ <= count_ && record_.number_ != current_) ReadSlot(current_);
  return record_;
}

int CZrNeatFile::AppendRecord() {
  if (!file_) return 0;
  const std::uint64_t capacity = header_.capacity.get();
  if (static_cast<std::uint64_t>(count_) >= capacity) {
    // Slots can grow only while no variable-length data follows them.
    if (file_size_ != header_.records_end.get()) return 0;
    // Grows by an eighth, but by at least 4 and at most 128 slots: 10 become 14, 100 become 112
    // and 2000 become 2128.
    const std::uint64_t grown = capacity + std::clamp<std::uint64_t>(capacity / 8, 4, 128);
    const std::uint64_t end = std::uint64_t{header_.first_record.get()} + grown * record_size_;
    if (end > kMaxOffset) return 0;
    // The file grows with its slots, so that data appended later lies behind all of them.
    if (!file_->SetSize(end)) return 0;
    // The old header is kept so that a failed write leaves the slots in memory and the file's size
    // as they were.
    const ZrNeatHeader before = header_;
    header_.capacity.set(static_cast<std::uint32_t>(grown));
    header_.records_end.set(static_cast<std::uint32_t>(end));
    if (!WriteHeader()) {
      header_ = before;
      file_->SetSize(file_size_);
      return 0;
    }
    file_size_ = end;
  }
  current_ = count_ + 1;
  // Only the buffer is prepared here; the record counts once WriteRecord has stored it. Calling
  // this again before that starts the same record number afresh.
  std::fill(record_.buffer_.begin(), record_.buffer_.end(), 0);
  record_.number_ = current_;
  record_.short_read_ = false;
  ++loads_;
  return 1;
}

bool CZrNeatFile::AppendFieldData(CZrNeatField& field) {
  CZrMemoryStream* out = field.output_.get();
  const std::uint64_t waiting = out ? out->TotalBytes() : 0;
  if (waiting == 0) return true;
  const std::uint64_t e = header_.records_end.get();
  std::uint64_t end = file_size_;
  if (end < e) {
    // The data area begins behind the last slot even when the slots were never all written.
    if (!file_->SetSize(e)) return false;
    end = file_size_ = e;
  }
  // The limit applies to the data's end counted from the end of the slots, so the offset and
  // length stored below both fit in 32 bits.
  if (end - e + waiting > kMaxOffset) return false;
  std::uint64_t at = end;
  for (const auto* b = out->FirstBlock(); b; b = CZrMemoryStream::NextBlock(b)) {
    if (!file_->WriteAt(at, b->data(), b->used)) {
      file_->SetSize(end);  // no partial data is left behind
      return false;
    }
    at += b->used;
  }
  ZrNeatDataPlace p;
  // The offset is relative: data written at 500 in a file whose slots end at 367 gets offset 133.
  p.offset.set(static_cast<std::uint32_t>(end - e));
  p.length.set(static_cast<std::uint32_t>(waiting));
  std::memcpy(field.place_, &p, sizeof p);
  file_size_ = at;
  // Cleared only after the place is set. If the slot write fails later, a second WriteRecord finds
  // the place filled and does not append the data twice.
  out->Clear();
  return true;
}

int CZrNeatFile::WriteRecord() {
  if (!file_ || current_ < 1 || current_ > count_ + 1) return 0;
  if (static_cast<std::uint64_t>(current_) > header_.capacity.get()) return 0;
  // The buffer must hold this record: writing another record's bytes over it would corrupt it.
  if (record_.number_ != current_) return 0;
  // Fields are taken from last to first, so with several data fields the last one's bytes lie
  // first in the file.
  for (std::int32_t i = record_.fields_.GetCount() - 1; i >= 0; --i) {
    CZrNeatField& f = record_.fields_[i];
    std::uint32_t offset = 0, length = 0;
    // Only an empty place, with offset and length both 0, receives waiting data. A field that
    // already has stored data keeps it.
    if (!f.GetDataPlace(offset, length) || offset != 0 || length != 0) continue;
    if (!AppendFieldData(f)) return 0;
  }
  const std::uint64_t at = SlotOffset(current_);
  if (!file_->WriteAt(at, record_.buffer_.data(), record_size_)) return 0;
  // Rewriting an earlier slot must not shrink the known size, hence the larger of the two.
  file_size_ = std::max(file_size_, at + record_size_);
  record_.short_read_ = false;
  // The count rises only after the slot is in the file, so it does not cover a record that failed
  // to be written.
  if (current_ > count_) count_ = current_;
  return 1;
}

long CZrNeatFile::Find(std::string_view field, const void* key, std::size_t key_size) {
  if (!file_) return -1;
  CZrNeatField& f = record_.Field(field);
  // The key is compared as it lies in the record, low byte first: a search for 5 in a 32-bit field
  // needs 05 00 00 00. Key bytes beyond the place's size are ignored.
  if (!f.HasPlace() || !key || key_size < f.PlaceSize()) return -1;
  auto matches = [&](long n) {
    // Loading another record overwrites the buffer, so changes not yet written are lost in a
    // search. When nothing matches, the current number stays but the buffer may hold a different
    // record; call ReadCurrent before writing.
    if (record_.number_ != n) ReadSlot(n);
    return std::memcmp(f.Place(), key, f.PlaceSize()) == 0;
  };
  const long start = current_;
  for (long n = start + 1; n <= count_; ++n)
    if (matches(n)) return current_ = n;
  // The starting record is tried last: with 5 records and 3 current, the order is 4, 5, 1, 2, 3.
  // The smaller bound matters after AppendRecord, when the current number is one above the count.
  for (long n = 1; n <= std::min(start, count_); ++n)
    if (matches(n)) return current_ = n;
  return -1;
}

int CZrNeatFile::Flush() { return file_ && file_->Flush() ? 1 : 0; }

int CZrNeatFile::Commit() {
  if (!file_) return 0;
  // The header is written before the flush so that the new count reaches the volume with the
  // records.
  if (count_ != count_at_open_) {
    if (!WriteHeader()) return 0;
    // Marks the count as stored, so Close writes the header again only if more records follow.
    count_at_open_ = count_;
  }
  return Flush();
}
