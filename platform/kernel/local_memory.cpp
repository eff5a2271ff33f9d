// Local memory: blocks of the C library's allocator, known by address so that LocalFree and
// LocalSize can tell a block of theirs from anything else.
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/api/errors.h"
#include "platform/api/kernel.h"

namespace {

struct Blocks {
  std::mutex mutex;
  std::unordered_map<void*, SIZE_T> sizes;
};

Blocks& blocks() {
  static auto* b = new Blocks;  // blocks may be freed from static destructors
  return *b;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (flags & ~LPTR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const SIZE_T size = bytes ? bytes : 1;
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, size) : std::malloc(size);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto& b = blocks();
  std::lock_guard g(b.mutex);
  b.sizes.emplace(block, bytes);
  return block;
}

HLOCAL LocalFree(HLOCAL block) {
  if (!block) return nullptr;
  auto& b = blocks();
  {
    std::lock_guard g(b.mutex);
    if (!b.sizes.erase(block)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return block;
    }
  }
  std::free(block);
  return nullptr;
}

SIZE_T LocalSize(HLOCAL block) {
  auto& b = blocks();
  std::lock_guard g(b.mutex);
  auto it = b.sizes.find(block);
  if (it == b.sizes.end()) {
    if (block) SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return it->second;
}
