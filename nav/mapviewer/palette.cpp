/*
 * Validates a palette held in memory and hands it to the viewer state. Palette_Check first proves
 * that the level table and the three style tables lie inside the data; only then does
 * Palette_Parse store pointers into it. Both get the level divisors from read_levels, so the
 * values checked are the values stored. An accepted buffer belongs to the state and must outlive
 * the style pointers. A refused one stays with the caller, and the state keeps its former palette
 * with only lastError changed.
 */
#include "nav/mapviewer/palette.h"

#include <cstring>

#include "nav/env/helpers.h"

namespace nav::viewer {
namespace {

// Low byte first: bytes 34 12 (hex) give 0x1234. Nothing is bounds-checked here, so callers prove
// the range beforehand.
std::uint16_t u16(const std::uint8_t* d, std::uint32_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

// The furthest header read is two bytes at offset 52, which ends at 54.
constexpr std::uint32_t kHeaderBytes = 54;
constexpr int kMinLevels = 3;

// True when [offset, offset + bytes) lies inside the data.
bool inside(std::uint32_t size, std::uint64_t offset, std::uint64_t bytes) { return offset + bytes <= size; }

// The level divisors as the take-over stores them (levels 1..n; level 4 and, with more than five
// records, level 5 divided by level 3).
struct Levels {
  int n;
  std::uint8_t lon[kLevelCount], lat[kLevelCount];
  std::int16_t width[kLevelCount], height[kLevelCount];
};

Levels read_levels(const std::uint8_t* d) {
  Levels L{};
  const std::uint32_t table = u16(d, 20);
  const int count = u16(d, table);
  L.n = count < 7 ? count : 7;
  for (int r = 0; r < L.n; ++r) {
    const std::uint8_t* rec = d + table + 4 + 6 * r;
    L.lon[r + 1] = rec[0];
    L.lat[r + 1] = rec[1];
    L.width[r + 1] = static_cast<std::int16_t>(rec[2] | (rec[3] << 8));
    L.height[r + 1] = static_cast<std::int16_t>(rec[4] | (rec[5] << 8));
  }
  // The division drops the remainder: 8 over 4 stores 2, but 3 over 4 stores 0, which
  // Palette_Check then refuses. A zero at level 3 also yields 0 rather than dividing by it.
  auto divide = [&](int level) {
    L.lon[level] = L.lon[3] ? static_cast<std::uint8_t>(L.lon[level] / L.lon[3]) : 0;
    L.lat[level] = L.lat[3] ? static_cast<std::uint8_t>(L.lat[level] / L.lat[3]) : 0;
  };
  divide(4);
  if (count > 5) divide(5);
  L.lon[0] = L.lat[0] = 1;
  L.width[0] = L.width[1];
  L.height[0] = L.height[1];
  return L;
}

}  // namespace

const char* PaletteFault_Text(PaletteFault fault) {
  switch (fault) {
    case PaletteFault::kPaletteOk: return "palette accepted";
    case PaletteFault::kShort: return "shorter than the palette header";
    case PaletteFault::kMagic: return "not a palette (bad magic)";
    case PaletteFault::kLevelTable: return "level table runs past the end";
    case PaletteFault::kTooFewLevels: return "fewer than three level records";
    case PaletteFault::kZeroDivisor: return "a level divisor is 0";
    case PaletteFault::kDivisorTooLarge: return "a level divisor is too large";
    case PaletteFault::kTableA: return "shape style table runs past the end";
    case PaletteFault::kTableB: return "label style table runs past the end";
    case PaletteFault::kTableC: return "icon code table runs past the end";
  }
  return "?";
}

PaletteFault Palette_Check(const std::uint8_t* d, std::uint32_t size) {
  if (!d || size < kHeaderBytes) return PaletteFault::kShort;
  if (d[0] != 'V' || d[1] != 'L' || d[5] != 'L') return PaletteFault::kMagic;
  const std::uint32_t levels = u16(d, 20);
  // The order matters: the four leading bytes must be inside before the record count is read from
  // them. Seven records at offset 54 need 54 + 4 + 42 = 100 bytes.
  if (!inside(size, levels, 4) || !inside(size, levels + 4, 6ull * u16(d, levels))) return PaletteFault::kLevelTable;
  const std::uint32_t a = u16(d, 24), b = u16(d, 28), c = u16(d, 32);
  if (!inside(size, a, 32) || !inside(size, a + 32ull, 20ull * u16(d, a + 16))) return PaletteFault::kTableA;
  if (!inside(size, b, 32) || !inside(size, b + 32ull, 16ull * u16(d, b + 12))) return PaletteFault::kTableB;
  if (!inside(size, c, 12) || !inside(size, c + 12ull, 4ull * u16(d, c))) return PaletteFault::kTableC;
  const Levels L = read_levels(d);
  if (L.n < kMinLevels) return PaletteFault::kTooFewLevels;
  for (int level = 1; level <= L.n; ++level) {
    if (L.lon[level] == 0 || L.lat[level] == 0) return PaletteFault::kZeroDivisor;
    // The limit applies after the division, so a raw 32 at level 4 passes when level 3 holds 4, as
    // it counts as 8.
    const int most = level <= 2 ? 6 : 16;
    if (L.lon[level] > most || L.lat[level] > most) return PaletteFault::kDivisorTooLarge;
  }
  return PaletteFault::kPaletteOk;
}

int Palette_Parse(ViewerState* state, std::uint8_t* data, std::uint32_t size) {
  if (Palette_Check(data, size) != PaletteFault::kPaletteOk) {
    state->lastError = kErrorPaletteFile;
    return 0;
  }
  // Parsing the buffer already held must not free it, as the new pointers lead into it.
  if (state->paletteData != data) Helper_Free(state->paletteData);
  state->paletteData = data;
  state->paletteSize = size;
  state->shapeStyles = data + u16(data, 24);
  state->labelStyles = data + u16(data, 28);
  state->iconStyles = data + u16(data, 32);
  const Levels L = read_levels(data);
  std::memcpy(state->levelDivLon, L.lon, sizeof L.lon);
  std::memcpy(state->levelDivLat, L.lat, sizeof L.lat);
  std::memcpy(state->levelTileWidth, L.width, sizeof L.width);
  std::memcpy(state->levelTileHeight, L.height, sizeof L.height);
  std::memcpy(state->paletteStamp, data + 8, 10);
  state->paletteStamp[10] = 0;
  std::memset(state->countryCode, 0, sizeof state->countryCode);
  // A zero first byte leaves the code empty.
  if (data[52] != 0) std::memcpy(state->countryCode, data + 52, 2);
  return 1;
}

}  // namespace nav::viewer
