// Mesh keys: the name of the map cell that holds a point at each detail level, its bounds and
// its text code (the name the map server is asked for).
//
// The grid rests on a primary cell of 1 degree of longitude by 40 minutes of latitude, a
// secondary cell of 1/8 of it each way and a third step of 1/10 of a secondary cell; each level
// divides one of them by its divisors (levelDivLon, levelDivLat). Latitude comes before
// longitude in every argument list here, as in the codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

namespace nav::viewer {

inline constexpr std::int32_t kPrimaryWidth = 3600000;
inline constexpr std::int32_t kPrimaryHeight = 2400000;
inline constexpr std::int32_t kSecondaryWidth = 450000;
inline constexpr std::int32_t kSecondaryHeight = 300000;
inline constexpr std::int32_t kThirdWidth = 45000;
inline constexpr std::int32_t kThirdHeight = 30000;
// A code is at most 3 + 3 digits and four pairs of hex digits, plus the terminator.
inline constexpr std::size_t kMeshCodeSize = 15;

// The divisors a viewer uses until a palette brings its own (levels 0..7, as stored: levels 4
// and 5 divided by level 3): primary, primary / 2, secondary / 2, secondary / 10 (the third
// step), then the third step / 2 and / 4.
void MeshKey_SetDefaultDivisors(ViewerState* state);

// The cell of (lat, lon) at `level` (0..7; 6 and 7 follow the level-4 rules). 1 on success; 0
// for a level above 7 or a zero divisor, which leaves every pair -1.
int MeshKey_FromPoint(const ViewerState* state, std::int32_t lat, std::int32_t lon, int level, MeshKey& out);
// West, north, east, south of the cell; 0 (and nothing written) for a zero divisor.
int MeshKey_Bounds(const ViewerState* state, const MeshKey& key, GeoRect& out);
// The cell dx columns east and dy rows north of `key`.
int MeshKey_Offset(const ViewerState* state, const MeshKey& key, MeshKey& out, int dx, int dy);
// Cells from a to b: dx columns east, dy rows north (by a's cell size). 1; 0 for a degenerate key.
int MeshKey_Distance(const ViewerState* state, const MeshKey& a, const MeshKey& b, int& dx, int& dy);
// The text code into out (at least kMeshCodeSize bytes). Null when a value lies outside its
// digit range: out then holds the empty text.
char* MeshKey_ToCode(const ViewerState* state, const MeshKey& key, char* out);
// The level and all five pairs.
int MeshKey_Equal(const MeshKey& a, const MeshKey& b);

// World-mode longitude arithmetic: a sum brought back into 0..360 degrees, a difference into
// -180..+180 degrees. National mode leaves both as they are.
std::int64_t Lon_WrapSum(const ViewerState* state, std::int64_t lon);
std::int64_t Lon_WrapDifference(const ViewerState* state, std::int64_t difference);

}  // namespace nav::viewer
