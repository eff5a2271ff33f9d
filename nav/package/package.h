// The resource package container: a sequence of stored entries, each a 29-byte header followed
// by its data, ended by the two bytes 0x1A 0x00. The built-in packages, a replacement
// "mviewer.bar", "stockpage.db" and the map subsystem's stores all use it.
//
// Header (little-endian): 0 marker 0x1A; 1 method (2 when written, any non-zero value read, 0 the
// end marker); 2..14 name (at most 12 characters, NUL-terminated, zero-padded); 15 stored size;
// 19 MS-DOS date; 21 MS-DOS time; 23 CRC-16/ARC of the data; 25 unpacked size (= stored size).
//
// Nothing read from a package is trusted: every size is checked against the bytes that remain
// before any of the data is touched, so a hostile size field ends the scan instead of reading
// past the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nav::package {

constexpr std::size_t kHeaderSize = 29;
constexpr std::uint8_t kMarker = 0x1A;
constexpr std::uint8_t kMethodStored = 2;
constexpr std::size_t kNameField = 13;
constexpr std::size_t kMaxNameLength = 12;
constexpr std::array<std::uint8_t, 2> kEndMarker = {0x1A, 0x00};

using Bytes = std::span<const std::uint8_t>;

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final exclusive-or.
std::uint16_t crc16(Bytes data);

// The lower-case form in which entry names are compared (ASCII letters only: names are file
// names such as "12.STR").
std::string name_key(std::string_view name);

struct EntryHeader {
  std::uint8_t method = kMethodStored;
  std::string name;  // as stored, at most 12 characters
  std::uint32_t stored_size = 0;
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  std::uint16_t crc = 0;
  std::uint32_t unpacked_size = 0;
};

enum class HeaderKind {
  entry,       // a well-formed entry header
  end_marker,  // 0x1A followed by method 0
  incomplete,  // the marker of an entry, but fewer bytes than a header
  malformed,   // nothing, a wrong marker, or a name without its terminator
};

struct DecodedHeader {
  HeaderKind kind = HeaderKind::malformed;
  EntryHeader header;  // valid for HeaderKind::entry
};

// Decodes the header at the start of `bytes` (two bytes recognise the end marker; an entry needs
// the whole header).
DecodedHeader decode_header(Bytes bytes);

std::array<std::uint8_t, kHeaderSize> encode_header(const EntryHeader& header);

// MS-DOS date and time words: date bits 15-9 years since 1980, 8-5 month, 4-0 day; time bits
// 15-11 hour, 10-5 minute, 4-0 seconds / 2.
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};
DosStamp dos_stamp(int year, int month, int day, int hour, int minute, int second);

// A header for `data` under `name` (cut to 12 characters), method 2 and a fresh CRC.
EntryHeader header_for(std::string_view name, Bytes data, DosStamp stamp);

// One entry found in an in-memory package: its header and a view of its data inside the
// package buffer.
struct Entry {
  EntryHeader header;
  std::size_t offset = 0;  // of the header
  Bytes data;
};

// How a scan of a package ended.
enum class Ending {
  end_marker,      // the end marker was met
  end_of_data,     // the last entry ended exactly at the end of the buffer, without end marker
  malformed,       // a header broke the rules
  truncated,       // a header or an entry's data ran past the end of the buffer
};

// Walks the entries of a package held in memory, front to back.
class Reader {
 public:
  explicit Reader(Bytes package) : package_(package) {}

  // The next entry, or none when the scan has ended (then `ending()` says why).
  std::optional<Entry> next();
  Ending ending() const { return ending_; }
  bool done() const { return done_; }

 private:
  Bytes package_;
  std::size_t offset_ = 0;
  bool done_ = false;
  Ending ending_ = Ending::end_of_data;
};

// The first entry whose lower-cased name equals name_key(`name`); names longer than 15
// characters find nothing. Entries behind a malformed or truncated header are absent.
std::optional<Entry> find(Bytes package, std::string_view name);

struct Verification {
  bool ok = false;
  std::size_t entries = 0;  // entries whose CRC was checked and held
  std::string problem;      // why it failed, for people
};

// The whole package checks: every header well-formed, every entry's data inside the buffer with
// a matching CRC, and the end marker reached.
Verification verify(Bytes package);

// Builds a package in memory: entries in the order added, then the end marker.
class Writer {
 public:
  explicit Writer(DosStamp stamp = {}) : stamp_(stamp) {}
  void add(std::string_view name, Bytes data);
  // The finished package (the writer can go on adding and finish again).
  std::vector<std::uint8_t> finish() const;
  std::size_t count() const { return count_; }

 private:
  DosStamp stamp_;
  std::vector<std::uint8_t> body_;
  std::size_t count_ = 0;
};

// The media header in front of image and sound data in IMG entries: byte 0 its length (12),
// byte 1 zero, bytes 2..11 the MIME type, NUL-terminated and zero-padded.
constexpr std::size_t kMediaHeaderSize = 12;
std::array<std::uint8_t, kMediaHeaderSize> media_header(std::string_view mime);

// The picture behind an entry's media header: the first byte gives the header length L and the
// picture is the rest. None when the entry is empty or L is larger than the entry.
std::optional<Bytes> media_payload(Bytes entry);

// Text of a string entry: UTF-16LE units without terminator; an odd last byte is no unit.
std::u16string string_entry_text(Bytes entry);
std::vector<std::uint8_t> string_entry_bytes(std::u16string_view text);

// A package read piece by piece from a file, for readers that skip the data of the entries they
// pass over instead of loading the whole package. The same rules as Reader: a header must be
// whole and well-formed, and an entry's data must lie inside the file's size (given by the
// caller, never taken from the package), else the scan ends.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // -> bytes read, fewer only at the end of the file or on a failure.
  virtual std::size_t read(void* dest, std::size_t count) = 0;
  // -> true when the position moved forward by `count` bytes.
  virtual bool skip(std::uint64_t count) = 0;
};

class StreamReader {
 public:
  StreamReader(StreamSource& source, std::uint64_t size) : source_(source), size_(size) {}

  // The next entry's header, the source then standing at its data (whatever of the previous
  // entry's data was not read is skipped first); none when the scan has ended.
  std::optional<EntryHeader> next();
  // Reads up to `count` bytes of the current entry's data, never past its end.
  std::size_t read_data(void* dest, std::size_t count);
  Ending ending() const { return ending_; }
  bool done() const { return done_; }
  // Where the entries end: the offset of the end marker, or of the first byte no entry holds.
  std::uint64_t entries_end() const { return entries_end_; }

 private:
  std::optional<EntryHeader> stop(Ending ending);

  StreamSource& source_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;     // of the next header
  std::uint64_t data_left_ = 0;  // unread data of the current entry
  std::uint64_t entries_end_ = 0;
  bool done_ = false;
  Ending ending_ = Ending::end_of_data;
};

}  // namespace nav::package
