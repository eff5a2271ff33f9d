// The phone's core system library as programs see it: types, errors, time, synchronisation,
// and (as the platform grows) files, processes, libraries, code pages and system queries.
#pragma once

#include "platform/api/errors.h"
#include "platform/api/sync.h"
#include "platform/api/time.h"
#include "platform/api/types.h"

#if __has_include("platform/api/codepage.h")
#include "platform/api/codepage.h"
#endif
#if __has_include("platform/api/files.h")
#include "platform/api/files.h"
#endif
#if __has_include("platform/api/process.h")
#include "platform/api/process.h"
#endif
#if __has_include("platform/api/library.h")
#include "platform/api/library.h"
#endif
#if __has_include("platform/api/sysinfo.h")
#include "platform/api/sysinfo.h"
#endif
#if __has_include("platform/api/mapping.h")
#include "platform/api/mapping.h"
#endif
#if __has_include("platform/api/notify.h")
#include "platform/api/notify.h"
#endif
#if __has_include("platform/api/threads.h")
#include "platform/api/threads.h"
#endif

// --- private heaps ----------------------------------------------------------------------------

// A heap with a maximum (non-zero) never holds more than that many bytes of blocks: an
// allocation that would pass it fails (null, ERROR_NOT_ENOUGH_MEMORY) without allocating. A
// maximum of 0 lets the heap grow. Every heap serialises its own calls.
constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;  // refused: nothing here catches them
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

HANDLE HeapCreate(DWORD options, SIZE_T initial_size, SIZE_T maximum_size);
// Frees every block of the heap.
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The size the block was allocated with; (SIZE_T)-1 for a block that is not the heap's.
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);

// --- local memory -----------------------------------------------------------------------------

// Blocks of the process's own heap. Memory is always fixed here (a handle is the block's
// address); LMEM_ZEROINIT clears it. The clipboard and the memory streams take such blocks over.
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// Null (ERROR_NOT_ENOUGH_MEMORY) when the memory is not there, ERROR_INVALID_PARAMETER for
// flags other than the ones above.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success; the block itself when it is not a block of LocalAlloc (ERROR_INVALID_HANDLE).
HLOCAL LocalFree(HLOCAL block);
// The size the block was allocated with; 0 for null.
SIZE_T LocalSize(HLOCAL block);

// --- the idle timer ---------------------------------------------------------------------------

// Keeps the device from suspending for its idle time-out. The device counts the resets
// (platform/kernel/idle_timer.h); the first reset of a program on a device is journalled.
void SystemIdleTimerReset();
