// The private heap in which the HTTP client keeps the bytes of a response as they arrive and
// its download buffer. One heap per process, shared by every client: it is created on first use
// and destroyed when the last block is freed, so the memory goes back to the system between
// updates; its maximum bounds what a server can make the client hold.
#pragma once

#include <cstddef>

#include "platform/api/types.h"

struct PELMO_PRIVATE_HEAP {
  HANDLE heap;          // none until the first allocation
  SIZE_T initialSize;   // 0x10000
  SIZE_T maximumSize;   // 0x200000
  SIZE_T bytes;         // allocated from it now
};

inline constexpr SIZE_T kPrivateHeapInitialSize = 0x10000;
inline constexpr SIZE_T kPrivateHeapMaximumSize = 0x200000;

// The process's record. Its sizes may be changed while no heap exists (the fuzz targets use
// small ones); the heap is created with the sizes the record has then.
PELMO_PRIVATE_HEAP* GetPrivateHeap();

// Creates the heap when the record has none; false when it cannot be created.
bool PrivateHeapCreate(PELMO_PRIVATE_HEAP* record);
// Destroys the heap (every block with it) and clears the handle and the byte count.
void PrivateHeapDestroy(PELMO_PRIVATE_HEAP* record);

// A block of `size` bytes, counted in the record; null when it would pass the maximum.
void* PrivateHeapAlloc(SIZE_T size);
// Frees a block of PrivateHeapAlloc; the heap goes when its count returns to 0.
void PrivateHeapFree(void* block);
// The bytes allocated now (read under the heap's lock).
SIZE_T PrivateHeapBytes();
