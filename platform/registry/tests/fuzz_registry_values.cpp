// Stored registry values as any writer may have left them: the first byte picks the type, the
// rest is the data. Decoding, the text form and the completion a query appends must never
// crash or read past the data, and must agree with each other.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/api/registry.h"
#include "platform/registry/value_text.h"
#include "platform/registry/values.h"

using namespace platform::registry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  static const DWORD types[] = {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, 0x11};
  DWORD type = types[bytes[0] % (sizeof types / sizeof types[0])];
  std::span<const std::uint8_t> data(bytes + 1, size - 1);

  auto decoded = decode_value(type, data);
  (void)value_text(type, data);

  // Completed data is terminated and reads as the same text.
  std::vector<std::uint8_t> completed(data.begin(), data.end());
  auto extra = completion_bytes(type, data);
  if (extra > 5) std::abort();
  completed.insert(completed.end(), extra, 0);
  if (completion_bytes(type, completed) != 0) std::abort();
  auto again = decode_value(type, completed);
  if (decoded.well_formed && (again.text != decoded.text || again.items != decoded.items)) std::abort();

  // Well-formed text and lists survive being written back in their canonical form.
  if (decoded.well_formed && decoded.shape == Shape::text) {
    if (decode_value(type, encode_text(decoded.text)).text != decoded.text) std::abort();
  }
  if (decoded.well_formed && decoded.shape == Shape::list) {
    if (decode_value(type, encode_list(decoded.items)).items != decoded.items) std::abort();
  }
  return 0;
}
