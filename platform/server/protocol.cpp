/*
 * Writes message fields as little-endian bytes and reads them back one byte at a time, so the
 * host's own byte order plays no part. A failed read sticks to the Reader, so a caller can read a
 * whole message and test done() once at the end.
 */
#include "platform/server/protocol.h"

namespace platform::server {

Writer& Writer::str16(std::u16string_view s) {
  // The length counts bytes, not units: a two-unit string goes out as 4 and then four bytes.
  u32(static_cast<std::uint32_t>(s.size() * 2));
  for (char16_t c : s) u16(static_cast<std::uint16_t>(c));
  return *this;
}

void Writer::set_request(std::uint32_t request) {
  for (int i = 0; i < 4; ++i) buf_[4 + i] = static_cast<char>((request >> (8 * i)) & 0xFF);
}

void Writer::patch_u32(std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_[kHeaderSize + offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t Reader::get(int n) {
  // pos_ never passes the end, so the subtraction cannot wrap; a failed read leaves pos_ where it
  // was.
  if (!ok_ || data_.size() - pos_ < static_cast<std::size_t>(n)) {
    ok_ = false;
    return 0;
  }
  std::uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data_[pos_ + i])) << (8 * i);
  pos_ += n;
  return v;
}

std::string_view Reader::bytes(std::size_t limit) {
  std::uint32_t n = u32();
  if (!ok_ || n > limit || n > data_.size() - pos_) {
    ok_ = false;
    return {};
  }
  auto out = data_.substr(pos_, n);
  pos_ += n;
  return out;
}

std::u16string Reader::str16(std::size_t limit) {
  // The limit is in units: the default of 260 admits 520 bytes.
  auto raw = bytes(limit * 2);
  if (!ok_ || raw.size() % 2 != 0) {
    ok_ = false;
    return {};
  }
  std::u16string out(raw.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                   (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
  return out;
}

bool read_header(std::string_view packet, Header& header) {
  if (packet.size() < kHeaderSize) return false;
  Reader r(packet.substr(0, kHeaderSize));
  header.op = r.u16();
  header.flags = r.u16();
  header.request = r.u32();
  return r.ok();
}

}  // namespace platform::server
