// StockPage_LoadCell and StockPage_ReadEntry over an arbitrary "stockpage.db": the input's first
// line is the name (with an optional ",n"), the rest is the package written into the data folder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "nav/applet/image/stock_page.h"
#include "nav/applet/tests/fuzz_env.h"
#include "nav/env/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EnvContext* env = AppletFuzz_Env();
  if (!env) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  const char* end = static_cast<const char*>(std::memchr(text, '\n', size));
  const std::size_t name_length = end ? static_cast<std::size_t>(end - text) : size;
  const std::string name(text, name_length);
  const std::size_t rest = end ? size - name_length - 1 : 0;
  const std::string path = (AppletFuzz_DataFolder() / STOCKPAGE_FILE).string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(end ? end + 1 : text, static_cast<std::streamsize>(rest));
  }
  std::int32_t got = 0;
  if (std::uint8_t* block = StockPage_LoadCell(env->shell, env->module, name.c_str(), &got)) {
    if (got < 0) __builtin_trap();
    Helper_Free(block);
  }
  char buffer[64];
  std::int32_t capacity = sizeof buffer;
  if (StockPage_ReadEntry(env->shell, env->module, name.c_str(), buffer, &capacity) &&
      (capacity < 0 || capacity > static_cast<std::int32_t>(sizeof buffer)))
    __builtin_trap();
  return 0;
}
