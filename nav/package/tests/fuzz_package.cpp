// Arbitrary bytes as a package: the scan, the lookup, verification and the media header of every
// entry must stay inside the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "nav/package/package.h"

using namespace nav::package;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes package(data, size);
  Reader reader(package);
  std::size_t sum = 0;
  while (auto e = reader.next()) {
    sum += crc16(e->data);
    if (auto picture = media_payload(e->data)) sum += picture->size();
    sum += string_entry_text(e->data).size();
    // The look-up walks the same entries as the reader: it finds this one or an earlier one of
    // the same name.
    auto found = find(package, e->header.name);
    if (!found || found->offset > e->offset || name_key(found->header.name) != name_key(e->header.name)) std::abort();
  }
  for (const char* name : {"1.str", "5.IMG", "12.STR", "serialno_t", "rqheader.txt"})
    if (auto e = find(package, name)) sum += e->data.size();
  sum += verify(package).entries;
  return sum == 0x7FFFFFFF ? 1 : 0;
}
