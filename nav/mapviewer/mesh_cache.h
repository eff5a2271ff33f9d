// The mesh cache: the records of up to cacheSlotCount cells (room for 256), least recently used
// first out by a use counter, with an optional byte limit and known-empty cells ("KV", no data,
// size 2). The cache owns each record from a successful insert until eviction or purge and frees
// it with Helper_Free; records come from Helper_Malloc and have passed MeshRecord_Check.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

namespace nav::viewer {

// 128 slots in use, the clock at 1, no byte limit.
void MeshCache_Init(ViewerState* state);
// Sets the number of slots in use (at most 256) and frees the records of the slots given up.
// The count set.
std::uint32_t MeshCache_SetSlotCount(ViewerState* state, std::uint32_t count);
// The record of the cell, or null (also for a known-empty cell, whose slot is then set). A hit
// renews the slot's stamp and sets *slot; a miss leaves *slot at -1 and changes nothing.
const std::uint8_t* MeshCache_Find(ViewerState* state, const MeshKey& key, int* slot);
// Stores the record under the key; the slot index, or -1 when it was not stored (the key is
// already cached, the record is larger than the byte limit or no room could be made): the
// caller then still owns `data`. An empty cell is inserted with null data and size 2.
int MeshCache_Insert(ViewerState* state, const MeshKey& key, std::uint8_t* data, std::uint32_t size);
// The slot of the key or -1; with includeEmpty 0 a known-empty cell counts as absent; touch
// renews the stamp.
int MeshCache_Lookup(ViewerState* state, const MeshKey& key, int includeEmpty, int touch);
// Frees every slot whose stamp is below `limit`; 0xFFFFFFFF frees all.
void MeshCache_Purge(ViewerState* state, std::uint32_t limit);
// Appends to missingKeys the cells around (lat, lon) that the cache does not know: kinds 2, 3
// and 4 are levels 0, 1 and 2; other kinds collect nothing.
void MeshCache_CollectMissing(ViewerState* state, std::int32_t lat, std::int32_t lon, int kind);
// Directed polylines (element codes 0x011E0000..0x011E000F of the shape section) in the cached
// records of `level` (-1: every level).
int MeshCache_CountDirectedLines(const ViewerState* state, int level);

// The directed lines of the cache as a buffer for the route matching:
//   0   32 bytes, 0xFF but for: u32 32 (line table offset), u32 32 n (its size),
//       u32 32 + 32 n (point table offset), u32 point table bytes written
//   32  n line entries of 32 bytes: the 24-byte key, u32 first point, u32 last point (first - 1
//       when none was written)
//   32 + 32 n  points, i32 longitude then i32 latitude, signed geographic values
// With a null buffer only the size is computed. The bytes needed; -1 without a state or when the
// buffer cannot hold the header and line table. Points past the end of the buffer are counted
// but not written.
std::int32_t Viewer_GetDirectedLines(const ViewerState* state, int level, std::uint8_t* buffer, std::uint32_t size);

}  // namespace nav::viewer
