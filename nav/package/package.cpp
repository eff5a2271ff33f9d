/*
 * Encodes, scans and checks packages of entries. Writer::add turns a name and data into header
 * bytes through header_for and encode_header and appends both to one growing body, which finish
 * copies and closes with the end marker. For reading, decode_header classifies the bytes at a
 * position, and Reader and StreamReader act on that result, stepping from header to header by the
 * stored size; verify drives a Reader and recomputes the CRCs. find repeats the walk on raw bytes
 * and decodes only the matching entry. A scan that has ended stays ended.
 */
#include "nav/package/package.h"

#include <algorithm>
#include <cstring>

namespace nav::package {

namespace {

// Encoding and decoding share these positions, so a change here moves both. The 13-byte name field
// puts the stored size at the odd position 15, hence the byte-wise get and put helpers.
constexpr std::size_t kNameOffset = 2;
constexpr std::size_t kStoredSizeOffset = 15;
constexpr std::size_t kDateOffset = 19;
constexpr std::size_t kTimeOffset = 21;
constexpr std::size_t kCrcOffset = 23;
constexpr std::size_t kUnpackedSizeOffset = 25;
// Entry names are formed as "<id>.STR" into a 16-byte buffer, so longer names never match.
constexpr std::size_t kMaxLookupName = 15;

// Runs each byte value through eight shift steps, low bit first, so that crc16 needs one lookup
// per byte. Index 0x80 reaches 1 after seven shifts, and the eighth yields 0xA001.
constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
    table[i] = c;
  }
  return table;
}
constexpr auto kCrc16Table = make_crc16_table();

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t get32(const std::uint8_t* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, p[3] shifted by 24 could
  // reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::uint16_t crc16(Bytes data) {
  std::uint16_t crc = 0;
  // The register's low byte combined with the data byte picks the table entry. For "A" the
  // register is still 0, so the result is entry 0x41 itself, 0x30C0.
  for (std::uint8_t b : data) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrc16Table[(crc ^ b) & 0xFF]);
  return crc;
}

std::string name_key(std::string_view name) {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), lower);
  return key;
}

DecodedHeader decode_header(Bytes bytes) {
  // The kind starts as malformed, so an early return that sets nothing reports exactly that.
  DecodedHeader d;
  if (bytes.empty() || bytes[0] != kMarker) return d;
  // Tested before the length of a full header, because an end marker may be the last two bytes. A
  // lone marker byte falls through and comes out as incomplete.
  if (bytes.size() >= 2 && bytes[1] == 0) {
    d.kind = HeaderKind::end_marker;
    return d;
  }
  if (bytes.size() < kHeaderSize) {
    d.kind = HeaderKind::incomplete;
    return d;
  }
  const std::uint8_t* p = bytes.data();
  const auto* name = reinterpret_cast<const char*>(p + kNameOffset);
  const void* nul = std::memchr(name, 0, kNameField);
  if (!nul) return d;  // a name that fills its field has lost its terminator
  d.kind = HeaderKind::entry;
  d.header.method = p[1];
  d.header.name.assign(name, static_cast<const char*>(nul) - name);
  d.header.stored_size = get32(p + kStoredSizeOffset);
  d.header.date = get16(p + kDateOffset);
  d.header.time = get16(p + kTimeOffset);
  d.header.crc = get16(p + kCrcOffset);
  d.header.unpacked_size = get32(p + kUnpackedSizeOffset);
  return d;
}

std::array<std::uint8_t, kHeaderSize> encode_header(const EntryHeader& header) {
  // The zeroed array supplies the name's terminator and padding: at most 12 bytes are copied into
  // the field of 13.
  std::array<std::uint8_t, kHeaderSize> h{};
  h[0] = kMarker;
  h[1] = header.method;
  std::size_t n = std::min(header.name.size(), kMaxNameLength);
  std::memcpy(h.data() + kNameOffset, header.name.data(), n);
  put32(h.data() + kStoredSizeOffset, header.stored_size);
  put16(h.data() + kDateOffset, header.date);
  put16(h.data() + kTimeOffset, header.time);
  put16(h.data() + kCrcOffset, header.crc);
  put32(h.data() + kUnpackedSizeOffset, header.unpacked_size);
  return h;
}

DosStamp dos_stamp(int year, int month, int day, int hour, int minute, int second) {
  DosStamp s;
  // Out-of-range values are masked, not refused. 17 May 2006 gives 26 << 9 | 5 << 5 | 17, which is
  // 0x34B1.
  s.date = static_cast<std::uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
  s.time = static_cast<std::uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
  return s;
}

EntryHeader header_for(std::string_view name, Bytes data, DosStamp stamp) {
  EntryHeader h;
  h.method = kMethodStored;
  h.name = std::string(name.substr(0, kMaxNameLength));
  h.stored_size = static_cast<std::uint32_t>(data.size());
  h.unpacked_size = h.stored_size;
  h.date = stamp.date;
  h.time = stamp.time;
  h.crc = crc16(data);
  return h;
}

std::optional<Entry> Reader::next() {
  if (done_) return std::nullopt;
  // Equality is enough: offset_ only advances after the size check below, so it cannot pass the
  // end.
  if (offset_ == package_.size()) {
    done_ = true;
    ending_ = Ending::end_of_data;
    return std::nullopt;
  }
  Bytes rest = package_.subspan(offset_);
  DecodedHeader d = decode_header(rest);
  switch (d.kind) {
    case HeaderKind::entry:
      break;
    case HeaderKind::end_marker:
      done_ = true;
      ending_ = Ending::end_marker;
      return std::nullopt;
    case HeaderKind::incomplete:
      done_ = true;
      ending_ = Ending::truncated;
      return std::nullopt;
    case HeaderKind::malformed:
      done_ = true;
      ending_ = Ending::malformed;
      return std::nullopt;
  }
  // The size is compared with what remains, never added to the offset first.
  if (d.header.stored_size > rest.size() - kHeaderSize) {
    // The decoded header was whole, so the subtraction in the condition cannot wrap. With 40 bytes
    // left, a stored size of 12 ends the scan because only 11 follow the header.
    done_ = true;
    ending_ = Ending::truncated;
    return std::nullopt;
  }
  Entry e;
  e.offset = offset_;
  e.data = rest.subspan(kHeaderSize, d.header.stored_size);
  e.header = std::move(d.header);
  offset_ += kHeaderSize + e.data.size();
  return e;
}

// The same walk as Reader, comparing each name in place: the shell looks resources up often, so
// nothing is allocated for the entries passed over.
std::optional<Entry> find(Bytes package, std::string_view name) {
  if (name.size() > kMaxLookupName) return std::nullopt;
  const std::string wanted = name_key(name);
  std::size_t offset = 0;
  // Fewer than 29 bytes cannot hold an entry, so an end marker with nothing behind it stops the
  // walk here.
  while (package.size() - offset >= kHeaderSize) {
    const std::uint8_t* h = package.data() + offset;
    if (h[0] != kMarker || h[1] == 0) return std::nullopt;
    const auto* field = reinterpret_cast<const char*>(h + kNameOffset);
    const void* nul = std::memchr(field, 0, kNameField);
    if (!nul) return std::nullopt;
    const std::uint32_t size = get32(h + kStoredSizeOffset);
    // Checked for passed-over entries too, which keeps the next jump inside the buffer and limits
    // matches to entries that Reader would also reach.
    if (size > package.size() - offset - kHeaderSize) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(nul) - field);
    // Unequal lengths skip the loop, so "12.ST" does not match "12.STR" and wanted[i] stays in
    // range.
    bool same = length == wanted.size();
    for (std::size_t i = 0; same && i < length; ++i) same = lower(field[i]) == wanted[i];
    if (same) {
      Entry e;
      e.header = decode_header(package.subspan(offset)).header;
      e.offset = offset;
      e.data = package.subspan(offset + kHeaderSize, size);
      return e;
    }
    offset += kHeaderSize + size;
  }
  return std::nullopt;
}

Verification verify(Bytes package) {
  Verification v;
  // Without this case an empty buffer would be reported as lacking an end marker.
  if (package.empty()) {
    v.problem = "empty file";
    return v;
  }
  Reader reader(package);
  while (auto e = reader.next()) {
    if (crc16(e->data) != e->header.crc) {
      v.problem = "CRC mismatch in entry \"" + e->header.name + "\" at offset " + std::to_string(e->offset);
      return v;
    }
    ++v.entries;
  }
  // Only a met end marker counts as success; bytes behind it are not looked at.
  switch (reader.ending()) {
    case Ending::end_marker:
      v.ok = true;
      break;
    case Ending::end_of_data:
      v.problem = "no end marker";
      break;
    case Ending::malformed:
      v.problem = "malformed header after " + std::to_string(v.entries) + " entries";
      break;
    case Ending::truncated:
      v.problem = "truncated after " + std::to_string(v.entries) + " entries";
      break;
  }
  return v;
}

void Writer::add(std::string_view name, Bytes data) {
  auto header = encode_header(header_for(name, data, stamp_));
  body_.insert(body_.end(), header.begin(), header.end());
  body_.insert(body_.end(), data.begin(), data.end());
  ++count_;
}

std::vector<std::uint8_t> Writer::finish() const {
  std::vector<std::uint8_t> out;
  out.reserve(body_.size() + kEndMarker.size());
  // The marker goes onto a copy. In body_ it would sit in front of entries added later and hide
  // them from a scan.
  out = body_;
  out.insert(out.end(), kEndMarker.begin(), kEndMarker.end());
  return out;
}

std::array<std::uint8_t, kMediaHeaderSize> media_header(std::string_view mime) {
  std::array<std::uint8_t, kMediaHeaderSize> h{};
  h[0] = kMediaHeaderSize;
  // Two bytes precede the type and one zero must follow it, which leaves nine characters; a
  // ten-character type loses its last one.
  std::memcpy(h.data() + 2, mime.data(), std::min(mime.size(), kMediaHeaderSize - 3));
  return h;
}

std::optional<Bytes> media_payload(Bytes entry) {
  if (entry.empty()) return std::nullopt;
  std::size_t length = entry[0];
  // A length equal to the entry's size passes and gives an empty view. A first byte of 0 gives
  // back the whole entry, that byte included.
  if (length > entry.size()) return std::nullopt;
  return entry.subspan(length);
}

std::u16string string_entry_text(Bytes entry) {
  std::u16string text(entry.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(entry[2 * i] | entry[2 * i + 1] << 8);
  return text;
}

std::vector<std::uint8_t> string_entry_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

// The shared way out of a scan. Clearing data_left_ makes later read_data calls return 0.
std::optional<EntryHeader> StreamReader::stop(Ending ending) {
  done_ = true;
  ending_ = ending;
  data_left_ = 0;
  return std::nullopt;
}

std::optional<EntryHeader> StreamReader::next() {
  if (done_) return std::nullopt;
  // The source may still stand inside the previous entry's data, while offset_ already names the
  // next header. If the skip fails, entries_end_ keeps the start of that previous entry.
  if (data_left_ > 0 && !source_.skip(data_left_)) return stop(Ending::truncated);
  data_left_ = 0;
  entries_end_ = offset_;
  if (offset_ >= size_) return stop(Ending::end_of_data);
  std::uint8_t header[kHeaderSize];
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kHeaderSize, size_ - offset_));
  const std::size_t got = source_.read(header, want);
  // The count is clamped so that a source reporting more than was asked cannot stretch the span
  // past the array.
  DecodedHeader d = decode_header({header, std::min(got, want)});
  switch (d.kind) {
    case HeaderKind::entry: break;
    case HeaderKind::end_marker: return stop(Ending::end_marker);
    case HeaderKind::incomplete: return stop(Ending::truncated);
    // Zero bytes decode as malformed, but size_ promised more, so an empty read counts as
    // truncation.
    case HeaderKind::malformed: return stop(got == 0 ? Ending::truncated : Ending::malformed);
  }
  // The size is compared with what remains, never added to the offset first.
  if (d.header.stored_size > size_ - offset_ - kHeaderSize) return stop(Ending::truncated);
  // offset_ jumps to the next header at once, while the source stays at the data; data_left_ holds
  // the distance between them.
  offset_ += kHeaderSize + d.header.stored_size;
  data_left_ = d.header.stored_size;
  return std::move(d.header);
}

std::size_t StreamReader::read_data(void* dest, std::size_t count) {
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, data_left_));
  if (want == 0) return 0;
  const std::size_t got = std::min(source_.read(dest, want), want);
  data_left_ -= got;
  // stop ends the scan, yet the bytes that did arrive are still returned.
  if (got < want) stop(Ending::truncated);  // the file gave less than its size promised
  return got;
}

}  // namespace nav::package
