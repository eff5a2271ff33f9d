// The viewer's palette ("VL"): levels and their divisors, the style tables and the stamp, as the
// map server sends it. The whole palette is checked before any of it is used; a refused one
// leaves the state as it was.
#pragma once

#include <cstdint>

#include "nav/mapviewer/viewer_state.h"

namespace nav::viewer {

inline constexpr std::uint16_t kErrorPaletteFile = 64;

// Why Palette_Check refuses a palette; kPaletteOk when it takes it.
enum class PaletteFault {
  kPaletteOk,
  kShort,            // shorter than the fixed header
  kMagic,            // not "VL" .. "L"
  kLevelTable,       // the level table or its records run past the end
  kTooFewLevels,     // fewer than three level records
  kZeroDivisor,      // a divisor it defines is 0 (level 4 and 5 after their division)
  kDivisorTooLarge,  // levels 1, 2 above 6, the others above 16
  kTableA,           // table A's header or entries run past the end
  kTableB,
  kTableC,
};
const char* PaletteFault_Text(PaletteFault fault);
// Checks the whole palette before anything of it is used.
PaletteFault Palette_Check(const std::uint8_t* data, std::uint32_t size);

// Takes a checked palette over: the previous palette block is freed and `data` (a Helper_Malloc
// block) becomes the state's. 1 taken; 0 refused (state unchanged, lastError 64; the caller
// still owns and frees `data`).
int Palette_Parse(ViewerState* state, std::uint8_t* data, std::uint32_t size);
}  // namespace nav::viewer
