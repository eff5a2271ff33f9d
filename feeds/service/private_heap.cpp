/*
 * Keeps one process-wide heap behind a lock, together with a running count of the bytes in it.
 * Allocating adds the size the heap reports for the block and freeing subtracts the same measure,
 * so the two cancel out. The functions ending in _locked expect the caller to hold the lock, which
 * is not recursive.
 */
#include "feeds/service/private_heap.h"

#include <mutex>

#include "platform/api/kernel.h"

namespace {

// Every client of the process allocates here, from whatever thread it runs on: the count and
// the heap's creation and destruction happen under this lock.
std::mutex& heap_lock() {
  static std::mutex m;
  return m;
}

PELMO_PRIVATE_HEAP g_heap{nullptr, kPrivateHeapInitialSize, kPrivateHeapMaximumSize, 0};

bool create_locked(PELMO_PRIVATE_HEAP* record) {
  if (!record->heap) record->heap = HeapCreate(0, record->initialSize, record->maximumSize);
  return record->heap != nullptr;
}

void destroy_locked(PELMO_PRIVATE_HEAP* record) {
  if (record->heap) HeapDestroy(record->heap);
  record->heap = nullptr;
  record->bytes = 0;
}

}  // namespace

PELMO_PRIVATE_HEAP* GetPrivateHeap() { return &g_heap; }

bool PrivateHeapCreate(PELMO_PRIVATE_HEAP* record) {
  std::lock_guard g(heap_lock());
  return create_locked(record);
}

void PrivateHeapDestroy(PELMO_PRIVATE_HEAP* record) {
  std::lock_guard g(heap_lock());
  destroy_locked(record);
}

void* PrivateHeapAlloc(SIZE_T size) {
  std::lock_guard g(heap_lock());
  if (!create_locked(&g_heap)) return nullptr;
  void* block = HeapAlloc(g_heap.heap, 0, size);
  // If the allocation failed and nothing else is counted, the heap is dropped again rather than
  // left standing empty.
  if (block) g_heap.bytes += HeapSize(g_heap.heap, 0, block);
  else if (g_heap.bytes == 0) destroy_locked(&g_heap);
  return block;
}

void PrivateHeapFree(void* block) {
  if (!block) return;
  std::lock_guard g(heap_lock());
  if (!g_heap.heap) return;
  // The size has to be read before HeapFree, while the block still exists; -1 is HeapSize's
  // failure value and must not reach the count.
  SIZE_T size = HeapSize(g_heap.heap, 0, block);
  if (size == static_cast<SIZE_T>(-1) || !HeapFree(g_heap.heap, 0, block)) return;
  g_heap.bytes -= size;
  if (g_heap.bytes == 0) destroy_locked(&g_heap);
}

SIZE_T PrivateHeapBytes() {
  std::lock_guard g(heap_lock());
  return g_heap.bytes;
}
