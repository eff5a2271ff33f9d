// Channel lists from outside: any text read as OPML and written back must never crash, and a
// list that was read must be written whole and read again as the same list.
//
// Input: UTF-16LE text after a byte-order mark FF FE, else UTF-8 (invalid sequences replaced).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/service/tests/fuzz_support.h"
#include "feeds/service/tests/rss_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz_support::FuzzDevice device("opml", true);
  std::u16string text = fuzz_support::InputText(data, size);
  CPelmoRssCategorys set;
  if (!set.LoadOpmlText(text.c_str())) return 0;
  if (!set.SaveOpml(u"\\list.opml", true)) std::abort();
  CPelmoRssCategorys again;
  if (!again.LoadOpmlFile(u"\\list.opml")) std::abort();
  if (rss_test::Describe(set) != rss_test::Describe(again)) std::abort();
  return 0;
}
