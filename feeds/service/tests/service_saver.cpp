// Saves the service's options, its channel list and a built-in list again and again for the
// kill test (tests/pelmo_service_test.cpp): the saver server of platform/testing/kill_harness.h.
// Round K saves variant K % 2 of each: the options with sort order 1 or 2, a channel list of
// 300 channels A or B through the service's own save, and the channel guide A or B through
// SaveNodeXml. The program takes itself for the installed Fenmoor (PHONE_PROGRAM) on the test's
// device, where a first start has written every file.
//
// "serve update BASE" saves what updates save instead: round K updates the service's five
// channels four times over one connection, pointing them at BASE/A/c1 ... c5 and BASE/B/c1 ...
// c5 in turn (channel files and index) and saving the channel list so changed after each
// pass, then downloads the channel guide BASE/A/guide or BASE/B/guide (K % 2) in place of the
// old one.
#include <cstring>
#include <string>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/pelmo_rss_http.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/testing/kill_harness.h"

namespace {

// Passes of the five channels' update in one round: the client's pause on disconnecting comes
// once a round (with the guide), so most of a round is writing.
constexpr int kUpdatePasses = 4;

int UpdateSaver(int argc, char** argv) {
  const std::u16string base = platform::utf8_to_utf16(argv[3]);
  CPelmoRssApp app;
  if (app.Init(kInitAll) != 0 || !app.LoadChannels()) return 4;
  if (app.categorys.channels.GetCount() != 5) return 5;
  CPelmoRssHttp* http = app.GetHttp();
  if (!http) return 6;
  return platform::test::saver_main(argc, argv, [&](long round) {
    int passed = 0;
    if (http->Connect(30'000) == kHttpOk) {
      for (int pass = 0; pass < kUpdatePasses; ++pass) {
        const std::u16string variant = (round * kUpdatePasses + pass) % 2 ? u"/B" : u"/A";
        for (std::int32_t i = 0; i < app.categorys.channels.GetCount(); ++i)
          app.categorys.channels[i]->url = base + variant + u"/c" + static_cast<char16_t>(u'1' + i);
        app.categorys.changeFlags |= kCategorysChanged;
        if (app.categorys.UpdateAllWithProgress(nullptr) == kRssUpdatedBase + 5 && app.SaveChannels() == 1) ++passed;
      }
    }
    app.environment.opmlPreDefineUrl = base + (round % 2 ? u"/B" : u"/A") + u"/guide";
    const LONG guide = app.DownloadChannelGuide();  // connects again and disconnects
    return passed == kUpdatePasses && guide == kRssDone ? 1 : 0;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
  if (argc >= 4 && std::strcmp(argv[2], "update") == 0) return UpdateSaver(argc, argv);
  CPelmoRssApp apps[2];
  platform::ComRef<IXMLDOMDocument> guides[2];
  for (int i = 0; i < 2; ++i) {
    if (apps[i].Init(kInitEnvironment) != 0 || !apps[i].LoadOptions()) return 4;
    apps[i].options.sortBy = static_cast<WORD>(i + 1);
    rss_test::BuildChannelList(apps[i].categorys, static_cast<char>('A' + i), 300);
    guides[i] = NewXmlDocument();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const std::u16string text = std::u16string(u"<opml version=\"1.0\"><head><title>Guide ") +
                                static_cast<char16_t>(u'A' + i) + u"</title></head><body/></opml>";
    if (!guides[i] || guides[i]->loadXML(text.c_str(), &loaded) != S_OK || loaded != VARIANT_TRUE) return 5;
  }
  return platform::test::saver_main(argc, argv, [&](long round) {
    CPelmoRssApp& app = apps[round % 2];
    platform::ComRef<IXMLDOMElement> guide;
    guides[round % 2]->get_documentElement(guide.put());
    const int saved = app.SaveOptions() + app.SaveChannels() + SaveNodeXml(guide.get(), app.environment.filePreDefine.c_str());
    return saved == 3 ? 1 : 0;
  });
}
