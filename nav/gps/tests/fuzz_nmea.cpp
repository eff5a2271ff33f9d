// Arbitrary receiver bytes through the line assembler and every sentence decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nav/gps/nmea.h"

using namespace nav::gps;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  NmeaStream stream;
  for (char c : bytes) {
    auto out = stream.feed(c);
    if (out.kind == NmeaStream::Outcome::Fix && out.table.count > static_cast<std::int32_t>(kMaxSatellites)) __builtin_trap();
  }
  // The whole input as one sentence too, whatever its type letters say.
  SatelliteTable table;
  table.clear();
  decode_gsa(bytes, table);
  decode_gsv(bytes, table);
  decode_gsv(bytes, table);
  decode_gsv(bytes, table);
  decode_gsv(bytes, table);
  if (table.count < 0 || table.count > static_cast<std::int32_t>(kMaxSatellites)) __builtin_trap();
  (void)decode_rmc(bytes);
  (void)coordinate_to_mas(bytes);
  return 0;
}
