// IHeap: whether an amount of memory is available, and how much is in use.
#include <new>

#include "nav/env/helpers.h"
#include "nav/services/device.h"
#include "nav/services/files.h"

namespace {

// Answers memory questions from the device's free and total figures, asked for on each call, so
// neither query touches the object. The object carries the reference count and call table and
// holds its shell and module until the last release.
const IHeapOps kTable = [] {
  IHeapOps t{};
  t.AddRef = IBase_AddRef;
  t.Release = IHeap_Release;
  t.CheckAvail = IHeap_CheckAvail;
  t.GetMemStats = IHeap_GetMemStats;
  return t;
}();

}  // namespace

int IHeap_New(IShell* shell, IModule* module, IHeap** out) {
  if (!out) return NAV_EFAILED;
  *out = nullptr;
  if (!shell || !module) return NAV_EFAILED;
  void* block = NAV_ALLOC(sizeof(HeapObject));
  if (!block) return NAV_EFAILED;
  // Built in place, so the last release must run the destructor and Helper_Free itself.
  auto* heap = new (block) HeapObject{};
  heap->refs = 1;
  heap->shell = Nav_AddRef(shell);
  heap->module = Nav_AddRef(module);
  heap->table = kTable;
  heap->ops = &heap->table;
  *out = heap;
  return NAV_SUCCESS;
}

std::uint32_t IHeap_Release(IBase* base) {
  auto* heap = static_cast<HeapObject*>(static_cast<IHeap*>(base));
  if (--heap->refs > 0) return static_cast<std::uint32_t>(heap->refs);
  Nav_ReleaseAndClear(heap->shell);
  Nav_ReleaseAndClear(heap->module);
  heap->~HeapObject();
  Helper_Free(heap);
  return 0;
}

// The comparison is strict: with 1000 bytes free, 999 gives 1 but 1000 gives 0.
int IHeap_CheckAvail(IHeap*, std::uint32_t bytes) { return bytes < Device_GetFreeMemory() ? 1 : 0; }

std::uint32_t IHeap_GetMemStats(IHeap*) { return Device_GetTotalMemory() - Device_GetFreeMemory(); }
