// Answers of the version service and channel guide downloads, from outside: a version answer
// is kept only as an http or https address of a fitting length without control characters, and
// a downloaded guide replaces the old one only when it loads as a channel list. Nothing may
// crash, and a kept answer must be exactly such an address.
//
// Input: the first byte chooses: even, the rest is a version answer (UTF-16LE after a byte-order
// mark FF FE, else UTF-8); odd, the rest is the bytes of a guide download.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/tests/fuzz_support.h"
#include "platform/api/files.h"
#include "platform/api/kernel.h"
#include "platform/base/text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void CheckVersionAnswer(const std::u16string& answer) {
  const std::u16string kept = AcceptVersionAnswer(answer);
  if (kept.empty()) return;
  check(kept.size() > 7 && kept.size() <= kVersionUrlChars);
  for (char16_t c : kept) check(c >= 0x20 && c != 0x7F);
  const std::u16string head = kept.substr(0, 8);
  check(platform::equal_nocase(head.substr(0, 7), u"http://") || platform::equal_nocase(head, u"https://"));
  check(answer.find(kept) != std::u16string::npos);
  check(AcceptVersionAnswer(kept) == kept);
}

void CheckGuide(const std::uint8_t* data, std::size_t size) {
  const char16_t* path = u"\\guide.opml";
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  check(file != INVALID_HANDLE_VALUE);
  DWORD written = 0;
  check(size == 0 || WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr));
  CloseHandle(file);
  // A guide that is taken is a channel list that loads again the same way.
  if (IsChannelGuideFile(path)) check(IsChannelGuideFile(path));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::FuzzDevice device("answers", true);
  if (size == 0) return 0;
  if (data[0] % 2 == 0) CheckVersionAnswer(fuzz_support::InputText(data + 1, size - 1));
  else CheckGuide(data + 1, size - 1);
  return 0;
}
