// Both conversion directions over the code pages the suite uses, with every flag combination:
// no crash, no read or write outside the buffers, and size queries that match the conversion.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/api/codepage.h"

namespace {

constexpr UINT kPages[] = {950, 936, 932, 949, 1252, CP_UTF8};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  UINT page = kPages[data[0] % std::size(kPages)];
  DWORD flags = data[1];
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  int length = static_cast<int>(size - 2);
  if (length == 0) return 0;

  // Bytes to UTF-16.
  DWORD mb_flags = flags & (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS | MB_USEGLYPHCHARS);
  if (page == CP_UTF8) mb_flags &= MB_ERR_INVALID_CHARS;
  int units = MultiByteToWideChar(page, mb_flags, bytes, length, nullptr, 0);
  std::vector<char16_t> text;
  if (units > 0) {
    text.resize(static_cast<std::size_t>(units));
    check(MultiByteToWideChar(page, mb_flags, bytes, length, text.data(), units) == units);
    if (units > 1) check(MultiByteToWideChar(page, mb_flags, bytes, length, text.data(), units - 1) == 0);
  }

  // The same bytes taken as UTF-16 units, and the decoded text, back to bytes.
  std::vector<char16_t> raw((size - 2) / 2);
  if (!raw.empty()) std::memcpy(raw.data(), bytes, raw.size() * 2);
  DWORD wc_flags = page == CP_UTF8 ? (flags & 0x80 ? WC_ERR_INVALID_CHARS : 0)
                                   : (flags & 0x40 ? WC_COMPOSITECHECK | (flags & 0x30 ? WC_DISCARDNS : 0) : 0);
  for (const auto* source : {&raw, &text}) {
    if (source->empty()) continue;
    BOOL used = FALSE;
    BOOL* used_ptr = page == CP_UTF8 ? nullptr : &used;
    int n = static_cast<int>(source->size());
    int needed = WideCharToMultiByte(page, wc_flags, source->data(), n, nullptr, 0, nullptr, used_ptr);
    if (needed <= 0) continue;
    std::string out(static_cast<std::size_t>(needed), '\0');
    check(WideCharToMultiByte(page, wc_flags, source->data(), n, out.data(), needed, nullptr, used_ptr) == needed);
  }
  return 0;
}
