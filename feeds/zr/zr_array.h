// CZrArray<T>: the feed reader's growable array. Copies share one element buffer through a
// reference count, so copying or returning an array never copies elements; a write through one
// copy is seen by every other. The buffer carries a user word for its owner (the article list
// keeps its sort order there).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

template <class T>
class CZrArray {
 public:
  CZrArray() = default;
  CZrArray(const CZrArray& other) { Share(other); }
  CZrArray& operator=(const CZrArray& other) {
    Share(other);
    return *this;
  }
  virtual ~CZrArray() { Release(); }

  std::int32_t GetCount() const { return buffer_ ? buffer_->count : 0; }
  std::int32_t GetCapacity() const { return buffer_ ? buffer_->capacity : 0; }
  T& operator[](std::int32_t i) { return buffer_->elements()[i]; }
  const T& operator[](std::int32_t i) const { return buffer_->elements()[i]; }
  T* begin() { return buffer_ ? buffer_->elements() : nullptr; }
  T* end() { return buffer_ ? buffer_->elements() + buffer_->count : nullptr; }

  std::int32_t GetUserWord() const { return buffer_ ? buffer_->user : 0; }
  void SetUserWord(std::int32_t value) {
    if (buffer_) buffer_->user = value;
  }

  // True when both arrays share one buffer.
  bool SharesWith(const CZrArray& other) const { return buffer_ && buffer_ == other.buffer_; }

  // Drops this array's reference to its buffer; the last reference destroys the elements.
  // Returns the reference count after the drop (0 without a buffer).
  std::int32_t Release() {
    if (!buffer_) return 0;
    Buffer* b = std::exchange(buffer_, nullptr);
    std::int32_t left = b->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) Buffer::destroy(b);
    return left;
  }

  // A new, empty buffer of capacity n (none for n < 1).
  void Allocate(std::int32_t n) {
    Release();
    if (n >= 1) buffer_ = Buffer::create(n);
  }

  void SetSize(std::int32_t new_count, std::int32_t grow_by = -1) {
    if (new_count <= 0) {
      if (grow_by > 0)
        Allocate(grow_by);
      else
        Release();
      return;
    }
    if (!buffer_) {
      buffer_ = Buffer::create(new_count + std::max(grow_by, 0));
      buffer_->construct(0, new_count);
      buffer_->count = new_count;
      return;
    }
    Buffer* b = buffer_;
    if (new_count == b->count) return;
    if (new_count > b->capacity) {
      if (grow_by == -1) grow_by = std::clamp(b->count / 8, 4, 1024);
      Buffer* grown = Buffer::create(std::max(b->capacity + std::max(grow_by, 0), new_count));
      grown->user = b->user;
      // Elements move to the new buffer; sharers of the old one are left with an empty list.
      for (std::int32_t i = 0; i < b->count; ++i) {
        new (grown->elements() + i) T(std::move(b->elements()[i]));
        b->elements()[i].~T();
      }
      grown->construct(b->count, new_count);
      grown->count = new_count;
      b->count = 0;
      buffer_ = grown;
      if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Buffer::destroy(b);
      return;
    }
    if (new_count < b->count) {
      b->destruct(new_count, b->count);
    } else {
      b->construct(b->count, new_count);
    }
    b->count = new_count;
  }

  // Appends a freshly constructed element and returns it.
  T& Append() {
    SetSize(GetCount() + 1, -1);
    return (*this)[GetCount() - 1];
  }

  // Removes up to n elements from `index`; an index outside the list does nothing.
  void RemoveAt(std::int32_t index, std::int32_t n = 1) {
    if (!buffer_ || index < 0 || index >= buffer_->count || n <= 0) return;
    Buffer* b = buffer_;
    std::int32_t k = std::min(n, b->count - index);
    T* e = b->elements();
    std::move(e + index + k, e + b->count, e + index);
    b->destruct(b->count - k, b->count);
    b->count -= k;
  }

  // Sorts in place with `compare` (negative, 0, positive), not stably.
  template <class Compare>
  void Sort(Compare compare) {
    if (buffer_) std::sort(begin(), end(), [&](const T& a, const T& b) { return compare(a, b) < 0; });
  }

 private:
  struct Buffer {
    std::atomic<std::int32_t> refs{1};
    std::int32_t count = 0;
    std::int32_t capacity = 0;
    std::int32_t user = 0;

    static constexpr std::size_t header() {
      return (sizeof(Buffer) + alignof(T) - 1) / alignof(T) * alignof(T);
    }
    T* elements() { return std::launder(reinterpret_cast<T*>(reinterpret_cast<std::byte*>(this) + header())); }

    static Buffer* create(std::int32_t capacity) {
      constexpr auto align = std::align_val_t(std::max(alignof(Buffer), alignof(T)));
      void* raw = ::operator new(header() + sizeof(T) * static_cast<std::size_t>(capacity), align);
      Buffer* b = new (raw) Buffer;
      b->capacity = capacity;
      return b;
    }
    static void destroy(Buffer* b) {
      b->destruct(0, b->count);
      b->~Buffer();
      constexpr auto align = std::align_val_t(std::max(alignof(Buffer), alignof(T)));
      ::operator delete(b, align);
    }
    // New places are value-initialised: zero for numbers and pointers, empty for holders.
    void construct(std::int32_t from, std::int32_t to) {
      for (std::int32_t i = from; i < to; ++i) new (elements() + i) T();
    }
    void destruct(std::int32_t from, std::int32_t to) {
      for (std::int32_t i = from; i < to; ++i) elements()[i].~T();
    }
  };

  // Takes a reference to the other's buffer before dropping ours, so self-assignment is harmless.
  void Share(const CZrArray& other) {
    Buffer* b = other.buffer_;
    if (b) b->refs.fetch_add(1, std::memory_order_relaxed);
    Release();
    buffer_ = b;
  }

  Buffer* buffer_ = nullptr;
};
