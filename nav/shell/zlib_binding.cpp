/*
 * Loads the inflate library at run time and forwards calls to it through one static table of
 * function pointers. ZlibBind fills the table, each Zlib_* routine checks its own pointer on every
 * call, and ZlibUnbind clears it again. There is no lock, so binding and unbinding must not
 * overlap with calls. Crc32_Compute uses its own table and works with no library bound.
 */
#include "nav/shell/zlib_binding.h"

#include <array>

#include "platform/api/library.h"

namespace {

ZlibBinding binding{};

// A missing name gives a null pointer, which the forwarding routines test for. The type F is taken
// on trust: nothing compares it with the function found.
template <class F>
F lookup(HMODULE library, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(library, name));
}

// Entry i is the result of shifting the byte i through all eight bits. For i = 128, seven shifts
// give 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc32_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

}  // namespace

ZlibBinding* Zlib_Binding() { return &binding; }

bool ZlibBind() {
  // Releases the handle of an earlier binding, which would otherwise be lost when the table is
  // filled again.
  ZlibUnbind();
  HMODULE library = LoadLibraryW(u"zlib.dll");
  if (!library) return false;
  // Stored before the look-ups, so ZlibUnbind can free the library even when a name is missing and
  // the result is false. The names that were found stay usable in that case.
  binding.library = library;
  binding.inflateReset = lookup<decltype(binding.inflateReset)>(library, "inflateReset");
  binding.inflate = lookup<decltype(binding.inflate)>(library, "inflate");
  binding.inflateInit_ = lookup<decltype(binding.inflateInit_)>(library, "inflateInit_");
  binding.inflateInit2_ = lookup<decltype(binding.inflateInit2_)>(library, "inflateInit2_");
  binding.inflateEnd = lookup<decltype(binding.inflateEnd)>(library, "inflateEnd");
  binding.crc32 = lookup<decltype(binding.crc32)>(library, "crc32");
  return binding.inflateReset && binding.inflate && binding.inflateInit_ && binding.inflateInit2_ && binding.inflateEnd &&
         binding.crc32;
}

void ZlibUnbind() {
  // The handle is read from the table, so it must be freed before the table is cleared. A second
  // call finds null and frees nothing.
  if (binding.library) FreeLibrary(binding.library);
  binding = ZlibBinding{};
}

int Zlib_inflateReset(z_streamp stream) { return binding.inflateReset ? binding.inflateReset(stream) : Z_STREAM_ERROR; }
int Zlib_inflate(z_streamp stream, int flush) { return binding.inflate ? binding.inflate(stream, flush) : Z_STREAM_ERROR; }
int Zlib_inflateInit_(z_streamp stream, const char* version, int stream_size) {
  return binding.inflateInit_ ? binding.inflateInit_(stream, version, stream_size) : Z_STREAM_ERROR;
}
int Zlib_inflateInit2_(z_streamp stream, int window_bits, const char* version, int stream_size) {
  return binding.inflateInit2_ ? binding.inflateInit2_(stream, window_bits, version, stream_size) : Z_STREAM_ERROR;
}
int Zlib_inflateEnd(z_streamp stream) { return binding.inflateEnd ? binding.inflateEnd(stream) : Z_STREAM_ERROR; }
uLong Zlib_crc32(uLong crc, const Bytef* buffer, uInt length) { return binding.crc32 ? binding.crc32(crc, buffer, length) : 0; }

std::uint32_t Crc32_Compute(const void* buffer, std::size_t length) {
  static constexpr auto kTable = make_crc32_table();
  // An empty buffer also gives 0, because the complement of the untouched start value 0xFFFFFFFF
  // is 0.
  if (!buffer) return 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  std::uint32_t crc = 0xFFFFFFFFu;
  // The low byte of the running value, combined with the input byte, selects the table entry. For
  // a first byte of 0 the index is 0xFF.
  auto step = [&](std::uint8_t b) { crc = (crc >> 8) ^ kTable[(crc ^ b) & 0xFF]; };
  // Eight bytes per round, then the rest one at a time.
  for (; length >= 8; length -= 8, p += 8) {
    // The comma operator runs the steps from left to right, which matters because each one uses
    // the value left by the one before. A length of 11 takes one such round and three single
    // steps.
    step(p[0]), step(p[1]), step(p[2]), step(p[3]);
    step(p[4]), step(p[5]), step(p[6]), step(p[7]);
  }
  for (; length > 0; --length) step(*p++);
  return ~crc;
}
