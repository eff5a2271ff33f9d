// PNG pictures of surfaces (screenshots, goldens): 8-bit RGB, each pixel as its format keeps it,
// so a 5-6-5 pixel comes out with its low bits zero, exactly what GetPixel answers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/api/types.h"
#include "platform/base/result.h"
#include "platform/gdi/surface.h"

namespace platform {

Result<std::vector<std::uint8_t>> encode_png(const Surface& surface);

// Writes a temporary file beside `path` and renames it into place, so a failed write leaves
// no partial picture behind.
Result<void> write_png(const Surface& surface, const std::filesystem::path& path);

// The same for a bitmap of the drawing calls (a back buffer, a DIB section); a handle that
// names no bitmap gives ERROR_INVALID_HANDLE.
Result<std::vector<std::uint8_t>> encode_png(HBITMAP bitmap);
Result<void> write_png(HBITMAP bitmap, const std::filesystem::path& path);

}  // namespace platform
