// Arbitrary bytes as a gzip member, inflated through the binding (bound here to the host's zlib
// directly): no read past the input, no allocation beyond the cap, no leak.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "nav/env/helpers.h"
#include "nav/shell/gzip_member.h"
#include "nav/shell/zlib_binding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ZlibBinding* b = Zlib_Binding();
  if (!b->inflate) {
    b->inflateReset = inflateReset;
    b->inflate = inflate;
    b->inflateInit_ = inflateInit_;
    b->inflateInit2_ = inflateInit2_;
    b->inflateEnd = inflateEnd;
    b->crc32 = crc32;
  }
  GzipResult r = Gzip_InflateMember(data, size);
  if (r.data) Helper_Free(r.data);
  return 0;
}
