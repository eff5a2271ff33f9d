/*
 * Combines rows of pixels a whole 32-bit word at a time. The switch gives common codes a loop of
 * their own, and any other code falls through to the generic evaluator.
 */
#include "platform/gdi/rop.h"

namespace platform::rop {

namespace {

template <class F>
void each(int n, std::uint32_t* out, F f) {
  // out[i] depends on index i alone, so out may be the same array as an input.
  for (int i = 0; i < n; ++i) out[i] = f(i);
}

}  // namespace

void combine_row(std::uint8_t code, const std::uint32_t* p, const std::uint32_t* s, const std::uint32_t* d, int n,
                 std::uint32_t* out) {
  switch (code) {
    case kSrcCopy: each(n, out, [&](int i) { return s[i]; }); return;
    case kSrcAnd: each(n, out, [&](int i) { return s[i] & d[i]; }); return;
    case kSrcPaint: each(n, out, [&](int i) { return s[i] | d[i]; }); return;
    case kSrcInvert: each(n, out, [&](int i) { return s[i] ^ d[i]; }); return;
    case kPatCopy: each(n, out, [&](int i) { return p[i]; }); return;
    case kPatInvert: each(n, out, [&](int i) { return p[i] ^ d[i]; }); return;
    case kDstInvert: each(n, out, [&](int i) { return ~d[i]; }); return;
    case kNop: each(n, out, [&](int i) { return d[i]; }); return;
    case kBlackness: each(n, out, [](int) { return 0u; }); return;
    case kWhiteness: each(n, out, [](int) { return ~0u; }); return;
    default: break;
  }
  // Decides which arrays may be read. For 0xC0 (P & S) ud is false, so d may be null and the 0
  // passed instead cannot alter the result.
  const bool up = uses_pattern(code), us = uses_source(code), ud = uses_dest(code);
  each(n, out, [&](int i) { return eval(code, up ? p[i] : 0, us ? s[i] : 0, ud ? d[i] : 0); });
}

}  // namespace platform::rop
