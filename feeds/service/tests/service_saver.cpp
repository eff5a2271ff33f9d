// Saves the service's options, its channel list and a built-in list again and again for the
// kill test (tests/pelmo_service_test.cpp): the saver server of platform/testing/kill_harness.h.
// Round K saves variant K % 2 of each: the options with sort order 1 or 2, a channel list of
// 300 channels A or B through the service's own save, and the channel guide A or B through
// SaveNodeXml. The program takes itself for the installed Fenmoor (PHONE_PROGRAM) on the test's
// device, where a first start has written every file.
#include <string>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/api/com.h"
#include "platform/testing/kill_harness.h"

int main(int argc, char** argv) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 3;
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
