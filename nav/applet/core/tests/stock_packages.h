// Stock-page packages for the download tests: the pages of the tests' package, the serial and
// a filler entry that brings the package to about the size asked for.
#pragma once

#include <string>

#include "nav/package/package.h"

namespace stockpackages {

inline std::string package(const std::string& serial, std::size_t size) {
  nav::package::Writer writer;
  auto add = [&](const char* name, const std::string& text) {
    writer.add(name, nav::package::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  add("SERIALNO_T", serial);
  add("init.xml", "<init page=\"page.htm\"/>");
  add("page.htm", "<html><body>New stock page " + serial + "</body></html>");
  add("maphelp.htm", "<html><body>Map help</body></html>");
  std::string filler;
  for (std::size_t i = 0; filler.size() < size; ++i) filler += static_cast<char>('a' + (i * 7 + i / 251) % 26);
  add("filler.bin", filler);
  const auto bytes = writer.finish();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace stockpackages
