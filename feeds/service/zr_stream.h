// Byte streams of the utility library: the input and output bases, a counted holder, the
// fixed-width little-endian reads and writes, and CZrMemoryStream, a chain of blocks that
// collects bytes to be written and can be read back.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

class CZrInputStream {
 public:
  // Bytes read; 0 at the end; -1 when the stream has no source.
  virtual long Read(void* buffer, long n) = 0;
  // Bytes left; -1 when the stream cannot tell.
  virtual long Available() { return -1; }
  virtual long AddRef() = 0;
  // Destroys the stream when the count reaches 0.
  virtual long Release() = 0;

 protected:
  virtual ~CZrInputStream() = default;
};

class CZrOutputStream {
 public:
  // Bytes taken.
  virtual long Write(const void* data, long n) = 0;
  virtual long AddRef() = 0;
  virtual long Release() = 0;

 protected:
  virtual ~CZrOutputStream() = default;
};

// Holds one reference to a stream; adds the new reference before dropping the old one.
template <class T>
class CZrStreamPtr {
 public:
  CZrStreamPtr() = default;
  CZrStreamPtr(T* stream) { Assign(stream); }
  CZrStreamPtr(const CZrStreamPtr& other) { Assign(other.stream_); }
  CZrStreamPtr(CZrStreamPtr&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  ~CZrStreamPtr() { Assign(nullptr); }
  CZrStreamPtr& operator=(T* stream) {
    Assign(stream);
    return *this;
  }
  CZrStreamPtr& operator=(const CZrStreamPtr& other) {
    Assign(other.stream_);
    return *this;
  }
  CZrStreamPtr& operator=(CZrStreamPtr&& other) noexcept {
    if (this != &other) {
      Assign(nullptr);
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  T* get() const { return stream_; }
  T* operator->() const { return stream_; }
  T& operator*() const { return *stream_; }
  explicit operator bool() const { return stream_ != nullptr; }

 private:
  void Assign(T* stream) {
    if (stream) stream->AddRef();
    T* old = std::exchange(stream_, stream);
    if (old) old->Release();
  }
  T* stream_ = nullptr;
};

// Little-endian fixed-width values over any stream. The reads return what Read returned and
// assemble the value from the bytes that arrived (0 when none did).
long ZrReadU16(CZrInputStream& in, std::uint16_t& value);
long ZrReadU32(CZrInputStream& in, std::uint32_t& value);
long ZrWriteU16(CZrOutputStream& out, std::uint16_t value);
long ZrWriteU32(CZrOutputStream& out, std::uint32_t value);

class CZrMemoryStream final : public CZrInputStream, public CZrOutputStream {
 public:
  struct Block {
    Block* next = nullptr;
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    std::byte* data() { return reinterpret_cast<std::byte*>(this + 1); }
    const std::byte* data() const { return reinterpret_cast<const std::byte*>(this + 1); }
  };

  CZrMemoryStream() = default;
  CZrMemoryStream(const CZrMemoryStream&) = delete;
  CZrMemoryStream& operator=(const CZrMemoryStream&) = delete;

  long Write(const void* data, long n) override;
  long Read(void* buffer, long n) override;
  long Available() override;
  long AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  long Release() override;

  // Frees every block; used once the contents went into a file.
  void Clear();

  // Block walk for writers.
  const Block* FirstBlock() const { return first_; }
  static const Block* NextBlock(const Block* block) { return block ? block->next : nullptr; }
  // Bytes held in all blocks, whatever was read.
  std::uint64_t TotalBytes() const;

  // The capacity a new block gets for `n` bytes: room for them plus an eighth, between 1 KB and
  // 4 KB of slack, in steps of 256 bytes.
  static std::uint32_t BlockCapacityFor(std::uint32_t n);

 private:
  ~CZrMemoryStream() override { Clear(); }
  Block* NewBlock(std::uint32_t n);

  Block* first_ = nullptr;
  Block* last_ = nullptr;
  Block* read_block_ = nullptr;  // none before the first read
  std::uint32_t read_offset_ = 0;
  std::atomic<long> refs_{0};
};
