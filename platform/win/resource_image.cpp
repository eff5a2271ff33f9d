/*
 * Turns resource entries into one flat byte image and back. The encoder lays out the header and
 * the whole entry table first, then appends names and data behind them and writes the resulting
 * offsets into the table. The parser walks the same table and checks each range before using it.
 * Names are copied out, but the data of a parsed entry still points into the caller's bytes, so
 * those must outlive the result.
 */
#include "platform/win/resource_image.h"

#include <cstring>

namespace platform::res {

namespace {

constexpr std::uint32_t kMagic = 0x53455253;  // "SRES"
constexpr std::size_t kHeaderSize = 16, kEntrySize = 28;

// Overwrites four bytes that must already exist; it never grows the vector. The low byte goes
// first on any host, so kMagic is stored as 53 52 45 53 in hex.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  // The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 would
  // reach the sign bit of an int.
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}
std::uint16_t get16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

void align4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

// Appends a key's text to the pool; 0 for an id.
std::uint32_t add_name(std::vector<std::uint8_t>& out, const Key& key) {
  // 0 can mark an id because the header occupies that offset, so no text ever starts there.
  if (key.name.empty()) return 0;
  align4(out);
  auto at = static_cast<std::uint32_t>(out.size());
  for (char16_t c : key.name) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  return at;
}

// The NUL-terminated UTF-16 text at `at`, within the image.
bool read_name(std::span<const std::uint8_t> in, std::uint32_t at, std::u16string& out) {
  // An odd offset or one inside the header is refused, and so is text that is empty or runs to the
  // end of the image without a terminator.
  if (at % 2 || at < kHeaderSize) return false;
  for (std::size_t p = at; p + 1 < in.size(); p += 2) {
    char16_t c = get16(in, p);
    if (c == 0) return !out.empty();
    out.push_back(c);
  }
  return false;
}

}  // namespace

std::vector<std::uint8_t> encode_image(const std::vector<Entry>& entries) {
  std::vector<std::uint8_t> out(kHeaderSize + kEntrySize * entries.size(), 0);
  put32(out, 0, kMagic);
  put32(out, 4, 1);
  put32(out, 8, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const std::size_t at = kHeaderSize + kEntrySize * i;
    put32(out, at, e.type.name.empty() ? e.type.id : 0);
    // With one entry the table ends at 16 + 28 = 44. A type named "AB" is put there, takes 6 bytes
    // with its terminator, and padding moves the data from 50 to 52.
    put32(out, at + 4, add_name(out, e.type));
    put32(out, at + 8, e.name.name.empty() ? e.name.id : 0);
    put32(out, at + 12, add_name(out, e.name));
    put16(out, at + 16, e.language);
    align4(out);
    put32(out, at + 20, static_cast<std::uint32_t>(out.size()));
    put32(out, at + 24, static_cast<std::uint32_t>(e.data.size()));
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  align4(out);
  return out;
}

Result<std::vector<EntryView>> parse_image(std::span<const std::uint8_t> in) {
  if (in.size() < kHeaderSize || get32(in, 0) != kMagic) return Error{ERROR_BAD_FORMAT};
  if (get32(in, 4) != 1) return Error{ERROR_BAD_FORMAT};
  const std::uint32_t count = get32(in, 8);
  // Dividing avoids a product that could overflow. An image of 100 bytes has room for (100 - 16) /
  // 28 = 3 entries, which also bounds the reserve below.
  if (count > (in.size() - kHeaderSize) / kEntrySize) return Error{ERROR_INVALID_DATA};
  std::vector<EntryView> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + kEntrySize * i;
    EntryView e;
    e.type.id = get32(in, at);
    e.name.id = get32(in, at + 8);
    const std::uint32_t type_name = get32(in, at + 4), name = get32(in, at + 12);
    if (type_name && !read_name(in, type_name, e.type.name)) return Error{ERROR_INVALID_DATA};
    if (name && !read_name(in, name, e.name.name)) return Error{ERROR_INVALID_DATA};
    // The text wins over a stored id, and clearing the id here keeps a leftover value from failing
    // the 16-bit check.
    if (type_name) e.type.id = 0;
    if (name) e.name.id = 0;
    if (e.type.id > 0xFFFF || e.name.id > 0xFFFF) return Error{ERROR_INVALID_DATA};
    e.language = get16(in, at + 16);
    const std::uint32_t data = get32(in, at + 20), size = get32(in, at + 24);
    // The offset is checked first so that the subtraction cannot wrap around.
    if (data > in.size() || size > in.size() - data) return Error{ERROR_INVALID_DATA};
    e.data = in.subspan(data, size);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace platform::res
