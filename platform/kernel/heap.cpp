// Private heaps: blocks from the C library's allocator, counted against the heap's maximum.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/api/kernel.h"
#include "platform/base/handles.h"

namespace {

using namespace platform;

// Every block handed out is recorded with its size in a map, and a pointer the map does not hold
// is refused instead of reaching free. The exported functions look the heap up by handle, keep a
// shared reference during the call, and turn a null, false or -1 result into a last-error code.
// The heap's mutex keeps the map and the running total in step.
class Heap final : public KernelObject {
 public:
  explicit Heap(SIZE_T maximum) : maximum_(maximum) {}
  ~Heap() override { release_all(); }

  void* allocate(SIZE_T bytes, bool zero) {
    std::lock_guard g(mutex_);
    // A request for zero bytes takes one byte, so it still yields a block, counted and reported as
    // size 1.
    SIZE_T size = bytes ? bytes : 1;
    // A maximum of 0 means no limit. Subtracting avoids overflow in used_ + size, and the first
    // test keeps the subtraction from wrapping: with a maximum of 100 and 70 used, 30 fits but 40
    // fails because 70 > 60.
    if (maximum_ && (size > maximum_ || used_ > maximum_ - size)) return nullptr;
    void* block = zero ? std::calloc(1, size) : std::malloc(size);
    if (!block) return nullptr;
    blocks_.emplace(block, size);
    used_ += size;
    return block;
  }

  bool release(void* block) {
    std::lock_guard g(mutex_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return false;
    used_ -= it->second;
    blocks_.erase(it);
    std::free(block);
    return true;
  }

  SIZE_T size_of(const void* block) const {
    std::lock_guard g(mutex_);
    auto it = blocks_.find(const_cast<void*>(block));
    return it == blocks_.end() ? static_cast<SIZE_T>(-1) : it->second;
  }

  void release_all() {
    std::lock_guard g(mutex_);
    for (auto& [block, size] : blocks_) std::free(block);
    blocks_.clear();
    used_ = 0;
  }

 private:
  mutable std::mutex mutex_;
  const SIZE_T maximum_;
  SIZE_T used_ = 0;
  std::unordered_map<void*, SIZE_T> blocks_;
};

std::shared_ptr<Heap> find_heap(HANDLE h) { return lookup_handle_as<Heap>(h); }

}  // namespace

HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size) {
  // The initial size is only checked against the maximum; nothing is reserved for it.
  if ((options & HEAP_GENERATE_EXCEPTIONS) || (maximum_size && initial_size > maximum_size)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return insert_handle(std::make_shared<Heap>(maximum_size));
}

BOOL HeapDestroy(HANDLE heap) {
  auto h = find_heap(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Blocks go now, even if another call still holds the heap; the destructor frees whatever that
  // call allocates afterwards.
  h->release_all();
  close_handle(heap);
  return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  auto h = find_heap(heap);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* block = h->allocate(bytes, flags & HEAP_ZERO_MEMORY);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

BOOL HeapFree(HANDLE heap, DWORD, LPVOID block) {
  auto h = find_heap(heap);
  if (!h || !block || !h->release(block)) {
    SetLastError(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD, LPCVOID block) {
  auto h = find_heap(heap);
  if (!h || !block) {
    SetLastError(h ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return static_cast<SIZE_T>(-1);
  }
  SIZE_T size = h->size_of(block);
  if (size == static_cast<SIZE_T>(-1)) SetLastError(ERROR_INVALID_PARAMETER);
  return size;
}
