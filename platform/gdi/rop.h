// Raster operations as truth tables over the bits of pattern (P), source (S) and destination
// (D) pixel values. A ternary code is the byte whose bit (P << 2 | S << 1 | D) gives the result
// bit; every binary mix mode (SetROP2) is the ternary code that ignores S.
#pragma once

#include <cstdint>

namespace platform::rop {

constexpr std::uint8_t kSrcCopy = 0xCC;
constexpr std::uint8_t kSrcAnd = 0x88;
constexpr std::uint8_t kSrcPaint = 0xEE;
constexpr std::uint8_t kSrcInvert = 0x66;
constexpr std::uint8_t kPatCopy = 0xF0;
constexpr std::uint8_t kPatInvert = 0x5A;
constexpr std::uint8_t kDstInvert = 0x55;
constexpr std::uint8_t kNop = 0xAA;
constexpr std::uint8_t kBlackness = 0x00;
constexpr std::uint8_t kWhiteness = 0xFF;

constexpr bool uses_source(std::uint8_t c) { return ((c >> 2) & 0x33) != (c & 0x33); }
constexpr bool uses_pattern(std::uint8_t c) { return (c >> 4) != (c & 0x0F); }
constexpr bool uses_dest(std::uint8_t c) { return ((c >> 1) & 0x55) != (c & 0x55); }

// The ternary code of a blit operation (its bits 16 to 23).
constexpr std::uint8_t code_of(std::uint32_t rop3) { return static_cast<std::uint8_t>(rop3 >> 16); }

// The ternary code of a binary mix mode 1..16 (R2_BLACK .. R2_WHITE): bit (P << 1 | D) of
// mode - 1 gives the result.
constexpr std::uint8_t from_rop2(int mode) {
  const unsigned table = static_cast<unsigned>(mode - 1) & 0xF;
  std::uint8_t code = 0;
  for (int i = 0; i < 8; ++i) {
    const int p = (i >> 2) & 1, d = i & 1;
    if ((table >> (p << 1 | d)) & 1) code = static_cast<std::uint8_t>(code | (1u << i));
  }
  return code;
}

// The generic evaluator: each set bit of the code contributes its minterm.
inline std::uint32_t eval(std::uint8_t c, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  auto m = [c](int i) { return 0u - ((c >> i) & 1u); };
  const std::uint32_t np = ~p, ns = ~s, nd = ~d;
  return (m(0) & np & ns & nd) | (m(1) & np & ns & d) | (m(2) & np & s & nd) | (m(3) & np & s & d) |
         (m(4) & p & ns & nd) | (m(5) & p & ns & d) | (m(6) & p & s & nd) | (m(7) & p & s & d);
}

// out[i] = code(p[i], s[i], d[i]); an array the code does not use may be null. Common codes
// take their own loops.
void combine_row(std::uint8_t code, const std::uint32_t* p, const std::uint32_t* s, const std::uint32_t* d, int n,
                 std::uint32_t* out);

}  // namespace platform::rop
