// One gzip member (RFC 1952) held whole in memory, inflated through the zlib binding: the layout
// that the inflate stream accepts (method 8, no flags, raw deflate data from offset 10, CRC-32
// and size in the last 8 bytes). The trailer's size is outside input: it is capped before any
// output is allocated.
#pragma once

#include <cstddef>
#include <cstdint>

enum class GzipOutcome {
  refused,   // 18 bytes or fewer, or a header other than 1F 8B 08 00: nothing was tried
  failed,    // too large, no memory, zlib refused, inflate error, size or CRC mismatch
  inflated,
};

struct GzipResult {
  GzipOutcome outcome = GzipOutcome::refused;
  std::uint8_t* data = nullptr;  // Helper_Malloc'd, owned by the caller (inflated only)
  std::uint32_t size = 0;
};

// The largest output accepted. Deflate cannot expand its input by more than 1032 times, so a
// member whose trailer claims more than that is refused as well.
constexpr std::uint32_t kGzipMaxInflated = 32u << 20;
constexpr std::uint64_t kDeflateMaxRatio = 1032;

GzipResult Gzip_InflateMember(const std::uint8_t* input, std::size_t length);
