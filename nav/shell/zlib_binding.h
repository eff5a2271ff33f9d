// The run-time binding of the inflate library: "zlib.dll" is loaded through the platform's
// library table when the environment starts (ENV_PART_INFLATE) and its six entry points are
// looked up by name. The environment's code calls the Zlib_* forwarding routines instead of the
// library; when the library or one of the names is missing, the routine for it calls nothing and
// reports a failure (Z_STREAM_ERROR, or a CRC of 0), which callers treat like any other failure.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "platform/api/types.h"

struct ZlibBinding {
  HMODULE library;
  int (*inflateReset)(z_streamp stream);
  int (*inflate)(z_streamp stream, int flush);
  int (*inflateInit_)(z_streamp stream, const char* version, int stream_size);
  int (*inflateInit2_)(z_streamp stream, int window_bits, const char* version, int stream_size);
  int (*inflateEnd)(z_streamp stream);
  uLong (*crc32)(uLong crc, const Bytef* buffer, uInt length);
};

// The process-wide table (written only at environment start-up and shutdown).
ZlibBinding* Zlib_Binding();

// Unloads a library already bound, clears the table, loads "zlib.dll" and looks up the names;
// true when all six were found.
bool ZlibBind();
// Unloads the library and clears the table.
void ZlibUnbind();

// The version text and record size that the environment passes: the interface version it was
// written for ("1.2.3"; the library checks its first digit) and the host library's own record
// size, which on this machine is not the 56 bytes of a 32-bit build.
inline constexpr const char* kZlibInterfaceVersion = "1.2.3";
inline constexpr int kZlibStreamSize = static_cast<int>(sizeof(z_stream));

int Zlib_inflateReset(z_streamp stream);
int Zlib_inflate(z_streamp stream, int flush);
int Zlib_inflateInit_(z_streamp stream, const char* version, int stream_size);
int Zlib_inflateInit2_(z_streamp stream, int window_bits, const char* version, int stream_size);
int Zlib_inflateEnd(z_streamp stream);
uLong Zlib_crc32(uLong crc, const Bytef* buffer, uInt length);

// CRC-32 as gzip and zlib use it (reflected polynomial 0xEDB88320, start all ones, final
// complement), computed here rather than by the library; a null buffer gives 0.
std::uint32_t Crc32_Compute(const void* buffer, std::size_t length);
