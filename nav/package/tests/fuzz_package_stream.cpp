// Arbitrary bytes as a package file read piece by piece: the stream reader must stay inside the
// file, and it must see exactly what the reader in memory sees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "nav/package/package.h"
#include "nav/package/tests/memory_source.h"

using namespace nav::package;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes package(data, size);
  Reader memory(package);
  test::MemorySource source(package);
  StreamReader stream(source, size);
  std::vector<std::uint8_t> buffer;
  bool half = false;
  while (auto e = memory.next()) {
    auto h = stream.next();
    if (!h || h->name != e->header.name || h->stored_size != e->data.size() || h->crc != e->header.crc) std::abort();
    // Every other entry is read only in part, so skipping the rest is exercised too.
    buffer.assign(half ? e->data.size() / 2 : e->data.size(), 0);
    half = !half;
    if (stream.read_data(buffer.data(), buffer.size()) != buffer.size()) std::abort();
    if (!std::equal(buffer.begin(), buffer.end(), e->data.begin())) std::abort();
  }
  if (stream.next() || stream.ending() != memory.ending()) std::abort();
  if (stream.entries_end() > size) std::abort();
  return 0;
}
