// Resource descriptions and compiled images are outside input: neither the compiler nor the
// image reader may crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/win/resource_image.h"
#include "tools/rescomp/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto out = rescomp::compile(text, "/nonexistent");
  if (out.ok) {
    auto image = platform::res::encode_image(out.compiled.entries);
    (void)platform::res::parse_image(image);
  }
  (void)platform::res::parse_image(std::span(data, size));
  return 0;
}
