// Saves a channel list again and again for the kill test (tests/rss_opml_kill_test.cpp): the
// saver server of platform/testing/kill_harness.h, alternating two lists of 2,000 channels built
// once (list K % 2 in round K), each saved as the service saves its own.
//
//   feeds_opml_saver PHONE_PATH
#include <string>

#include "feeds/service/rss_model.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/api/com.h"
#include "platform/testing/kill_harness.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  CPelmoRssCategorys lists[2];
  rss_test::BuildChannelList(lists[0], 'A', 2000);
  rss_test::BuildChannelList(lists[1], 'B', 2000);
  const std::u16string path = rss_test::u16(argv[1]);
  return platform::test::serve_savers([&](long round) { lists[round % 2].SaveOpml(path.c_str(), true); });
}
