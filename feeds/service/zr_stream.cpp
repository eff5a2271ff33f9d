/*
 * Moves bytes and little-endian numbers through streams and keeps a memory stream as a linked
 * chain of blocks. Writes fill the last block and then append a new one, while reads advance their
 * own position along the same chain, so reading and writing can alternate. The chain itself has no
 * lock; only the reference count is atomic.
 */
#include "feeds/service/zr_stream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

long ReadLe(CZrInputStream& in, std::uint8_t* bytes, long n, std::uint32_t& value) {
  long got = in.Read(bytes, n);
  value = 0;
  // The highest byte that arrived goes in first: 34 12 (hex) gives 0x1234. With 0 or -1 from Read
  // the loop does not run and the value stays 0.
  for (long i = std::min(got, n) - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return got;
}

}  // namespace

long ZrReadU16(CZrInputStream& in, std::uint16_t& value) {
  std::uint8_t b[2] = {};
  std::uint32_t v = 0;
  long got = ReadLe(in, b, 2, v);
  value = static_cast<std::uint16_t>(v);
  return got;
}

long ZrReadU32(CZrInputStream& in, std::uint32_t& value) {
  std::uint8_t b[4] = {};
  return ReadLe(in, b, 4, value);
}

long ZrWriteU16(CZrOutputStream& out, std::uint16_t value) {
  std::uint8_t b[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  return out.Write(b, 2);
}

long ZrWriteU32(CZrOutputStream& out, std::uint32_t value) {
  std::uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return out.Write(b, 4);
}

std::uint32_t CZrMemoryStream::BlockCapacityFor(std::uint32_t n) {
  std::uint64_t slack = std::clamp<std::uint64_t>(n / 8, 1024, 4096);
  // For 100 bytes the slack is 1024, and the sum of 1124 becomes 1280; an exact multiple of 256
  // still gains a whole step.
  return static_cast<std::uint32_t>((slack + n) / 256 * 256 + 256);
}

CZrMemoryStream::Block* CZrMemoryStream::NewBlock(std::uint32_t n) {
  std::uint32_t capacity = BlockCapacityFor(n);
  // Header and data share one allocation, which is why Clear runs the destructor by hand and then
  // frees the raw memory.
  void* raw = ::operator new(sizeof(Block) + capacity);
  Block* b = new (raw) Block;
  b->capacity = capacity;
  return b;
}

long CZrMemoryStream::Write(const void* data, long n) {
  // A block's counters are 32-bit; larger writes are refused rather than cut.
  if (!data || n <= 0 || n > 0x7FFFFFFF) return 0;
  const auto* src = static_cast<const std::byte*>(data);
  auto count = static_cast<std::uint32_t>(n);
  if (!last_) {
    first_ = last_ = NewBlock(count);
  } else if (last_->capacity - last_->used < count) {
    // The last block is topped up first: with 80 bytes free, a write of 200 puts 80 there and 120
    // into a new block.
    std::uint32_t room = last_->capacity - last_->used;
    std::memcpy(last_->data() + last_->used, src, room);
    last_->used += room;
    src += room;
    count -= room;
    Block* b = NewBlock(count);
    last_->next = b;
    last_ = b;
  }
  std::memcpy(last_->data() + last_->used, src, count);
  last_->used += count;
  return n;
}

long CZrMemoryStream::Read(void* buffer, long n) {
  if (n <= 0 || !first_) return 0;
  if (!buffer) return -1;
  if (!read_block_) {
    read_block_ = first_;
    read_offset_ = 0;
  }
  auto* dst = static_cast<std::byte*>(buffer);
  long done = 0;
  while (done < n) {
    std::uint32_t left = read_block_->used - read_offset_;
    if (left == 0) {
      // At the end the position stays on the last block, so bytes written later are picked up from
      // there.
      if (!read_block_->next) break;
      read_block_ = read_block_->next;
      read_offset_ = 0;
      continue;
    }
    auto k = static_cast<std::uint32_t>(std::min<long>(left, n - done));
    std::memcpy(dst + done, read_block_->data() + read_offset_, k);
    read_offset_ += k;
    done += k;
  }
  return done;
}

long CZrMemoryStream::Available() {
  const Block* b = read_block_ ? read_block_ : first_;
  std::uint64_t total = 0;
  for (; b; b = b->next) total += b->used;
  if (read_block_) total -= read_offset_;
  return static_cast<long>(std::min<std::uint64_t>(total, 0x7FFFFFFF));
}

long CZrMemoryStream::Release() {
  // The count starts at 0, so the object lives until the last holder that called AddRef lets go.
  long left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

void CZrMemoryStream::Clear() {
  Block* b = first_;
  while (b) {
    Block* next = b->next;
    b->~Block();
    ::operator delete(b);
    b = next;
  }
  first_ = last_ = read_block_ = nullptr;
  read_offset_ = 0;
}

std::uint64_t CZrMemoryStream::TotalBytes() const {
  std::uint64_t total = 0;
  for (const Block* b = first_; b; b = b->next) total += b->used;
  return total;
}
