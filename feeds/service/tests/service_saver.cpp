// Saves the service's options, its channel list and a built-in list again and again for the
// kill test (tests/pelmo_service_test.cpp): the saver server of platform/testing/kill_harness.h.
// Round K saves variant K % 2 of each: the options with sort order 1 or 2, a channel list of
// 300 channels A or B through the service's own save, and the channel guide A or B through
// SaveNodeXml. The program takes itself for the installed Fenmoor (PHONE_PROGRAM) on the test's
// device, where a first start has written every file.
//
// "serve update BASE" saves what updates save instead: round K points the service's five
// channels at BASE/A/c1 ... c5 or BASE/B/c1 ... c5 (K % 2), updates them all (channel files
// and index), saves the channel list so changed, and downloads the channel guide BASE/A/guide
// or BASE/B/guide in place of the old one.
#include <cstring>
#include <string>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/api/com.h"
#include "platform/base/text.h"
#include "platform/testing/kill_harness.h"

namespace {

int UpdateSaver(int argc, char** argv) {
  const std::u16string base = platform::utf8_to_utf16(argv[3]);
  CPelmoRssApp app;
  if (app.Init(kInitAll) != 0 || !app.LoadChannels()) return 4;
  if (app.categorys.channels.GetCount() != 5) return 5;
  return platform::test::saver_main(argc, argv, [&](long round) {
    const std::u16string variant = round % 2 ? u"/B" : u"/A";
    for (std::int32_t i = 0; i < app.categorys.channels.GetCount(); ++i)
      app.categorys.channels[i]->url = base + variant + u"/c" + static_cast<char16_t>(u'1' + i);
    app.categorys.changeFlags |= kCategorysChanged;
    app.environment.opmlPreDefineUrl = base + variant + u"/guide";
    const LONG updated = app.UpdateAllWithProgress(nullptr);
    const LONG guide = app.DownloadChannelGuide();
    return updated == kRssUpdatedBase + 5 && guide == kRssDone ? 1 : 0;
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
