/*
 * Inflates one gzip member held whole in memory into a newly allocated buffer. The header is
 * checked first, then the size and CRC are taken from the trailer, and the deflate data between
 * them is inflated and compared with both. The buffer passes to the caller only on full success;
 * later failures free it.
 */
#include "nav/shell/gzip_member.h"

#include "nav/env/helpers.h"
#include "nav/shell/zlib_binding.h"

namespace {

constexpr std::size_t kHeader = 10;
constexpr std::size_t kTrailer = 8;

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

GzipResult Gzip_InflateMember(const std::uint8_t* input, std::size_t n) {
  GzipResult result;
  if (!input || n <= kHeader + kTrailer) return result;
  // Flags must be zero because optional header fields would move the deflate data away from offset
  // 10.
  if (input[0] != 0x1F || input[1] != 0x8B || input[2] != 8 || input[3] != 0) return result;

  result.outcome = GzipOutcome::failed;
  const std::uint32_t expected_crc = le32(input + n - 8);
  const std::uint32_t expected_size = le32(input + n - 4);
  const std::size_t deflate_length = n - kHeader - kTrailer;
  // The announced size is bounded before it is allocated, by a fixed cap and by what this much
  // deflate data could expand to.
  if (expected_size > kGzipMaxInflated || expected_size > deflate_length * kDeflateMaxRatio + kDeflateMaxRatio)
    return result;
  auto* output = static_cast<std::uint8_t*>(NAV_ALLOC(expected_size));
  if (!output) return result;

  z_stream stream{};
  // Negative window bits select raw deflate, since the gzip header and trailer are handled here.
  if (Zlib_inflateInit2_(&stream, -15, kZlibInterfaceVersion, kZlibStreamSize) != Z_OK) {
    Helper_Free(output);
    return result;
  }
  stream.next_in = const_cast<Bytef*>(input + kHeader);
  stream.avail_in = static_cast<uInt>(deflate_length);
  stream.next_out = output;
  stream.avail_out = expected_size;
  int status = Z_OK;
  while (stream.avail_in > 0) {
    const uInt before_in = stream.avail_in, before_out = stream.avail_out;
    int r = Zlib_inflate(&stream, Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) {
      status = r;  // a data error, or no room left for output the trailer did not announce
      break;
    }
    // A call that neither reads nor writes would repeat forever.
    if (stream.avail_in == before_in && stream.avail_out == before_out) {
      status = Z_BUF_ERROR;
      break;
    }
  }
  // Taken before the reset, which zeroes total_out.
  const uLong total = stream.total_out;
  if (status == Z_OK) status = Zlib_inflateReset(&stream);
  if (status == Z_OK && (total != expected_size || Crc32_Compute(output, total) != expected_crc)) status = Z_DATA_ERROR;
  Zlib_inflateEnd(&stream);
  if (status != Z_OK) {
    Helper_Free(output);
    return result;
  }
  result.outcome = GzipOutcome::inflated;
  result.data = output;
  result.size = expected_size;
  return result;
}
