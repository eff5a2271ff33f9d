// The whole path of a channel update without the network, on a feed held in memory: decoding and
// the XML scan as the HTTP client's ReadXml does them, the DOM load, the RSS 2.0 analyzer, the
// merge against the channel the previous round stored, and the save into a temporary storage;
// beside it, libxml2's xmlReadMemory alone on the same bytes. Prints the median of each stage,
// the totals and their ratio.
//
//   [TMPDIR=DIR] feeds_update_bench FEED.xml [ROUNDS]    (the RSS 2.0 feed of gen_feed.py, about 1.1 MB)
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feeds/service/pelmo_http_reply.h"
#include "feeds/service/rss_loader_xml.h"
#include "feeds/service/rss_storage_neat.h"
#include "platform/api/com.h"
#include "platform/api/files.h"
#include "platform/device/device.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: feeds_update_bench FEED.xml [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const int rounds = std::max(20, argc > 2 ? std::atoi(argv[2]) : 25);

  // The storage root is made in TMPDIR (/tmp when unset): on a memory file system the save
  // costs its own work without the disk's flush.
  std::string pattern = (std::filesystem::temp_directory_path() / "update-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "cannot make a folder in %s\n", std::filesystem::temp_directory_path().c_str());
    return 1;
  }
  const std::filesystem::path root = pattern;
  auto device = platform::Device::open(root);
  if (!device) return 1;
  platform::use_device(*device);
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  std::filesystem::create_directories(root / "fs/Bench");
  CZrSafeObjectPtr<CPelmoRssStorageNeat> storage(new CPelmoRssStorageNeat);
  if (storage->Open(u"\\Bench\\") != kRssDone) return 1;

  CZrSafeObjectPtr<CPelmoRssChannel> stored(new CPelmoRssChannel);
  stored->id = 3;
  stored->fileName = ChannelFileName(3);
  stored->SetArticles(CPelmoRssArticleList());

  std::vector<double> decode, dom, analyze, merge, save, total, libxml;
  std::size_t items = 0;
  for (int round = 0; round <= rounds; ++round) {  // round 0 warms up
    const auto t0 = Clock::now();
    std::u16string text;
    WCHAR charset[kCharsetChars] = u"utf-8";
    UINT codePage = 0;
    int length = DecodeBodyXml(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(), charset, text, codePage);
    if (length <= 0 || CheckXmlText(text.data(), length) != 0) {
      std::fprintf(stderr, "the feed does not pass the scan (%d)\n", length);
      return 1;
    }
    const auto t1 = Clock::now();
    platform::ComRef<IXMLDOMDocument> document;
    if (FAILED(CoCreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                document.put_void())))
      return 1;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (document->loadXML(text.c_str(), &loaded) != S_OK || loaded != VARIANT_TRUE) return 1;
    const auto t2 = Clock::now();
    CZrSafeObjectPtr<CPelmoRssChannel> fresh(new CPelmoRssChannel);
    fresh->id = 3;
    fresh->fileName = stored->fileName;
    if (AnalyzeFeedDocument(document.get(), fresh.get()) != kRssDone) return 1;
    const auto t3 = Clock::now();
    stored->Merge(fresh.get());
    fresh->SetArticles(fresh->articles);
    const auto t4 = Clock::now();
    if (storage->SaveChannel(fresh.get(), kRssLoadAll) != kRssDone) return 1;
    const auto t5 = Clock::now();
    document.reset();
    items = static_cast<std::size_t>(fresh->articles.GetCount());
    // The next round merges against what this one stored, read by the user.
    for (CPelmoRssArticle& a : fresh->articles) a.status = kArticleRead;
    stored->SetArticles(fresh->articles);

    const auto x0 = Clock::now();
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) return 1;
    xmlFreeDoc(doc);
    const auto x1 = Clock::now();
    if (round == 0) continue;
    decode.push_back(Ms(t0, t1));
    dom.push_back(Ms(t1, t2));
    analyze.push_back(Ms(t2, t3));
    merge.push_back(Ms(t3, t4));
    save.push_back(Ms(t4, t5));
    total.push_back(Ms(t0, t5));
    libxml.push_back(Ms(x0, x1));
  }
  std::printf("feed %s: %zu bytes, %zu items, %d rounds (medians)\n", argv[1], bytes.size(), items, rounds);
  std::printf("  decode + scan   %8.2f ms\n", Median(decode));
  std::printf("  DOM load        %8.2f ms\n", Median(dom));
  std::printf("  analyzer        %8.2f ms\n", Median(analyze));
  std::printf("  merge           %8.2f ms\n", Median(merge));
  std::printf("  save            %8.2f ms\n", Median(save));
  std::printf("  whole path      %8.2f ms\n", Median(total));
  std::printf("  xmlReadMemory   %8.2f ms\n", Median(libxml));
  std::printf("  ratio           %8.2f\n", Median(total) / Median(libxml));
  storage->Close();
  CoUninitialize();
  platform::use_device(nullptr);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
