// A compressed body from outside, collected in the private heap's chunks and unpacked, with
// small bounds: the heap never holds more than its maximum, the unpacked body never passes its
// limit, and every chunk goes back. The input is the announced length (4 bytes, 0: none), the
// size of the reads (1 byte), then the body.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "feeds/service/pelmo_http_reply.h"
#include "feeds/service/private_heap.h"

namespace {

constexpr SIZE_T kHeapMaximum = 0x10000;
constexpr std::size_t kUnpackedLimit = 0x20000;

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PELMO_PRIVATE_HEAP* heap = GetPrivateHeap();
  heap->initialSize = 0x1000;
  heap->maximumSize = kHeapMaximum;
  if (size < 5) return 0;
  std::uint32_t announced;
  std::memcpy(&announced, data, 4);
  const DWORD piece = data[4] % 64 + 1;
  const BYTE* body = data + 5;
  const std::size_t count = size - 5;

  std::optional<std::uint64_t> length;
  if (announced) length = announced;
  auto chunk = CPelmoHttpChunks::ChunkSizeFor(length);
  if (!chunk) return 0;  // refused at once: nothing allocated
  CPelmoHttpChunks chunks;
  int r = chunks.Start(*chunk);
  std::size_t at = 0;
  while (r == 200 && at < count) {
    DWORD room = 0;
    BYTE* place = chunks.Place(&room);
    check(room > 0);
    DWORD n = static_cast<DWORD>(std::min<std::size_t>({room, piece, count - at}));
    std::memcpy(place, body + at, n);
    at += n;
    r = chunks.Commit(n);
    check(PrivateHeapBytes() <= kHeapMaximum);
  }
  check(r == 200 || r == -4);
  if (r == 200) {
    check(chunks.Total() == count);
    void* block = nullptr;
    std::vector<BYTE> joined;
    const BYTE* bytes = chunks.Join(&block, joined);
    check(std::memcmp(bytes, body, count) == 0 && bytes[count] == 0 && bytes[count + 1] == 0);
    std::vector<BYTE> plain;
    int g = GunzipBody(bytes, count, kUnpackedLimit, plain);
    check(g == 200 || g == -4 || g == -17);
    check(plain.size() <= kUnpackedLimit && (g == 200 || plain.empty()));
    if (block) PrivateHeapFree(block);
  }
  chunks.Free();
  check(PrivateHeapBytes() == 0 && heap->heap == nullptr);
  return 0;
}
