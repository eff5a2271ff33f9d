// The service in one process: the command-line tokens, Init's results, the options file, the
// storage choice, languages, the version record, the skin table, the share block and the loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/service/rss_ticker.h"
#include "feeds/service/tests/service_test_support.h"
#include "feeds/ui/tests/ui_test_support.h"
#include "feeds/util/diag_log.h"
#include "platform/testing/kill_harness.h"
#include "platform/api/files.h"
#include "platform/api/library.h"
#include "platform/api/mapping.h"
#include "platform/api/registry.h"
#include "platform/api/sync.h"
#include "platform/api/threads.h"
#include "platform/api/time.h"
#include "platform/api/user.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/gdi/tests/canvas.h"

namespace {

using service_test::ServiceDevice;

TEST(CommandLineTokens, SplitAtTheFirstBlankAndCutAt49) {
  const std::string sixty(60, 'a');
  struct Case {
    std::u16string line, first, second;
  } cases[] = {
      {u"/cat 12", u"/cat", u"12"},
      {u"/entry 196609 more", u"/entry", u"196609"},
      {u"hidden", u"hidden", u""},
      {u" /cat 5", u" /cat", u"5"},  // a blank at the very beginning belongs to the first token
      {u"", u"", u""},
      {platform::utf8_to_utf16(sixty + " " + sixty), platform::utf8_to_utf16(std::string(49, 'a')),
       platform::utf8_to_utf16(std::string(49, 'a'))},
  };
  for (const auto& c : cases) {
    const CommandLineTokens t = SplitCommandLine(c.line.c_str());
    EXPECT_EQ(platform::u16_view(t.first), c.first) << platform::utf16_to_utf8(c.line);
    EXPECT_EQ(platform::u16_view(t.second), c.second) << platform::utf16_to_utf8(c.line);
    EXPECT_EQ(t.first[49], 0);
    EXPECT_EQ(t.second[49], 0);
  }
  EXPECT_EQ(SplitCommandLine(nullptr).first[0], 0);
}

class Service : public ::testing::Test {
 protected:
  ServiceDevice dev;
};

TEST_F(Service, InitResultsForAMissingOrDamagedEnvironment) {
  dev.remove("Program Files/Fenmoor/fenmoor.conf.xml");
  {
    CPelmoRssApp app;
    EXPECT_EQ(app.Init(kInitEnvironment), kInitNoEnvironment);
    EXPECT_NE(dev.log().find("Load config file failed"), std::string::npos);
  }
  struct Case {
    const char* text;
    LONG mode0;
  } cases[] = {
      {"<pelmo><other/></pelmo>", kInitBadEnvironment},
      {"<pelmo><environment>", kInitBadEnvironment},
      // No options file and no defaults.
      {"<pelmo><environment><param name=\"file-config\" value=\"config.xml\"/></environment></pelmo>", kInitNoDefaults},
  };
  for (const auto& c : cases) {
    dev.write("Program Files/Fenmoor/fenmoor.conf.xml", c.text);
    CPelmoRssApp app;
    EXPECT_EQ(app.Init(kInitAll), c.mode0) << c.text;
  }
  EXPECT_NE(dev.log().find("The config.xml file miss \"pelmo/environment\" node!"), std::string::npos);
  EXPECT_NE(dev.log().find("The config file miss \"pelmo/options\" node"), std::string::npos);
  // Without any language module the start ends with -1.
  dev.remove("Program Files/Fenmoor/fenmoor.conf.xml");
  dev.install_package();
  for (const char* lang : {"en", "zh-chs", "zh-cht"}) dev.remove(std::string("Program Files/Fenmoor/Fenmoor.exe.") + lang + ".mui");
  CPelmoRssApp app;
  EXPECT_EQ(RunApplication(app, u"hidden", 0), -1);
  EXPECT_EQ(RunApplication(app, u"AppRunAtTime", 0), -1);
}

TEST_F(Service, FirstStartTakesTheDefaultsAndWritesTheOptionsAndBuiltInLists) {
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitAll), 0);
  EXPECT_EQ(app.options.flags, 0x8031u);  // the package's defaults: welcome still to be shown, ticker modes and store limit offered
  EXPECT_EQ(app.options.sortBy, 1);
  EXPECT_EQ(app.options.ticker.scrollInterval, 200);
  EXPECT_EQ(app.environment.appTitle, u"Fenmoor 新聞");  // the device's language is 0x0404
  EXPECT_EQ(app.languages.GetLanguage(), 0x404);
  EXPECT_EQ(app.storagePath, u"\\Fenmoor\\");  // the program is in main memory
  const std::string options = dev.read("Program Files/Fenmoor/config.xml");
  EXPECT_NE(options.find("name=\"path-storage\" value=\"\\Fenmoor\\\""), std::string::npos) << options;
  EXPECT_NE(options.find("name=\"storage\" value=\"\\\""), std::string::npos) << options;
  // The built-in list of the language, whole, as UTF-16 with its mark.
  const std::string channels = dev.read("Program Files/Fenmoor/channels.opml");
  ASSERT_GE(channels.size(), 2u);
  EXPECT_EQ(channels.substr(0, 2), "\xFF\xFE");
  EXPECT_NE(service_test::Utf16ToUtf8(channels.substr(2)).find("頭條新聞"), std::string::npos);
  EXPECT_FALSE(dev.exists("Program Files/Fenmoor/channels.opml.tmp"));
  EXPECT_TRUE(dev.exists("Program Files/Fenmoor/guide.opml"));
  EXPECT_TRUE(dev.exists("Fenmoor/feeds"));
  // The next start reads what the first wrote, the channel list among it.
  CPelmoRssApp again;
  ASSERT_EQ(again.Init(kInitAll), 0);
  EXPECT_EQ(again.options.flags, 0x8031u);
  EXPECT_EQ(again.LoadChannels(), 1);
  EXPECT_EQ(again.categorys.channels.GetCount(), 1);
}

TEST_F(Service, StorageGoesToTheCardTheProgramRunsFromWhenItCanHoldIt) {
  struct Case {
    const char* card;  // the [cards] line of "Storage Card"
    const char* expected;
  } cases[] = {
      {"0, 1000000, present", "\\Storage Card\\Fenmoor\\"},
      {"1, 1000000, present", "\\Fenmoor\\"},      // read-only
      {"0x40, 1000000, present", "\\Fenmoor\\"},   // in ROM
  };
  for (const auto& c : cases) {
    ServiceDevice card_device("\\Storage Card\\Fenmoor\\Fenmoor.exe");
    // The files the program writes go to main memory: a read-only card takes none.
    std::string environment = card_device.read("Storage Card/Fenmoor/fenmoor.conf.xml");
    for (const char* file : {"config.xml", "channels.opml", "guide.opml"}) {
      const std::string from = std::string("value=\"") + file + "\"";
      environment.replace(environment.find(from), from.size(), std::string("value=\"\\Fenmoor Files\\") + file + "\"");
    }
    card_device.write("Storage Card/Fenmoor/fenmoor.conf.xml", environment);
    ASSERT_TRUE(card_device.device().update_setting("cards", "Storage Card", c.card));
    CPelmoRssApp app;
    ASSERT_EQ(app.Init(kInitAll), 0) << c.card;
    EXPECT_EQ(app.storagePath, platform::utf8_to_utf16(c.expected)) << c.card;
  }
}

// A card chosen before and taken out since: main memory.
TEST_F(Service, StorageOnACardThatWasTakenOutGoesToMainMemory) {
  ASSERT_TRUE(dev.device().update_setting("cards", "Storage Card", "0, 1000000, removed"));
  {
    CPelmoRssApp first;
    ASSERT_EQ(first.Init(kInitAll), 0);
  }
  dev.write("Program Files/Fenmoor/config.xml",
            "<pelmo><options><param name=\"storage\" value=\"Storage Card\"/></options></pelmo>");
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitAll), 0);
  EXPECT_EQ(app.storagePath, u"\\Fenmoor\\");
}

TEST_F(Service, OptionsFileFieldsThatDoNotFitOrParse) {
  CPelmoRssApp first;
  ASSERT_EQ(first.Init(kInitAll), 0);
  const std::string long_storage(130, 'S');
  const std::string long_name(33, 'n');
  dev.write("Program Files/Fenmoor/config.xml",
            "<pelmo><options><param name=\"storage\" value=\"" + long_storage +
                "\"/><param name=\"username\" value=\"" + long_name +
                "\"/><param name=\"reading-zoom-level\" value=\"0\"/><param name=\"sort-by\" value=\"x1\"/>"
                "<param name=\"ticker-flags\" value=\"65535\"/><param name=\"flags\" value=\"3\"/></options></pelmo>");
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitOptions), 0);
  EXPECT_NE(dev.log().find("The main option \"storage\" is over size!"), std::string::npos);
  EXPECT_EQ(app.options.storage[0], 0);  // the old value stays
  EXPECT_EQ(app.options.username[0], 0);
  EXPECT_EQ(app.options.readingZoomLevel, 0);  // the smallest zoom is kept
  EXPECT_EQ(app.options.sortBy, 0);            // the initial value
  EXPECT_EQ(app.options.ticker.flags, -1);     // low 16 bits, sign-extended
  EXPECT_EQ(app.options.flags, 3u);
  struct Zoom {
    const char* param;
    WORD expected;
  } zooms[] = {{"", 2}, {"<param name=\"reading-zoom-level\" value=\"\"/>", 2},
               {"<param name=\"reading-zoom-level\" value=\"4\"/>", 4}};
  for (const auto& z : zooms) {
    dev.write("Program Files/Fenmoor/config.xml", std::string("<pelmo><options>") + z.param + "</options></pelmo>");
    CPelmoRssApp zoom;
    ASSERT_EQ(zoom.Init(kInitOptions), 0);
    EXPECT_EQ(zoom.options.readingZoomLevel, z.expected) << z.param;
  }
}

TEST_F(Service, ReadOnlyOptionsFileIsMadeWritableAndSaved) {
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitAll), 0);
  ASSERT_TRUE(SetFileAttributesW(app.environment.fileConfig.c_str(), FILE_ATTRIBUTE_READONLY));
  app.options.sortBy = 3;
  EXPECT_EQ(app.SaveOptions(), 1);
  EXPECT_FALSE(GetFileAttributesW(app.environment.fileConfig.c_str()) & FILE_ATTRIBUTE_READONLY);
  CPelmoRssApp again;
  ASSERT_EQ(again.Init(kInitOptions), 0);
  EXPECT_EQ(again.options.sortBy, 3);
}

TEST_F(Service, PasswordDigestIsStoredProtectedAndAClearOneIsStillRead) {
  const std::string digest = "5f4dcc3b5aa765d61d8327deb882cf99";
  CPelmoRssApp first;
  ASSERT_EQ(first.Init(kInitAll), 0);
  dev.write("Program Files/Fenmoor/config.xml", "<pelmo><options><param name=\"username\" value=\"ann\"/>"
                                                "<param name=\"password\" value=\"" + digest + "\"/></options></pelmo>");
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitOptions), 0);
  EXPECT_EQ(platform::u16_view(app.options.password), platform::utf8_to_utf16(digest));
  ASSERT_EQ(app.SaveOptions(), 1);
  const std::string saved = dev.read("Program Files/Fenmoor/config.xml");
  EXPECT_EQ(saved.find(digest), std::string::npos) << saved;
  EXPECT_NE(saved.find("name=\"password\""), std::string::npos);
  CPelmoRssApp again;
  ASSERT_EQ(again.Init(kInitOptions), 0);
  EXPECT_EQ(platform::u16_view(again.options.password), platform::utf8_to_utf16(digest));
  EXPECT_EQ(platform::u16_view(again.options.username), u"ann");
  // A protected value of another device, or a damaged one, reads as no password.
  EXPECT_EQ(UnprotectCredential(u"AAAAAAAA"), u"");
  EXPECT_EQ(UnprotectCredential(u"not base64!"), u"");
}

TEST_F(Service, StoragePathsForEveryCardName) {
  struct Case {
    const char16_t *folder, *card, *expected;
  } cases[] = {
      {u"Fenmoor\\", u"\\", u"\\Fenmoor\\"},
      {u"Fenmoor\\", u"Storage Card", u"\\Storage Card\\Fenmoor\\"},
      {u"Fenmoor\\", u"\\Storage Card\\", u"\\Storage Card\\Fenmoor\\"},
      {u"\\Data\\Feeds\\", u"SD", u"\\SD\\Data\\Feeds\\"},
      {u"%CE1%\\Feeds\\", u"\\", u"\\Program Files\\Feeds\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(BuildStoragePath(c.folder, c.card), c.expected);
  // A card that is not there gives no storage path.
  EXPECT_EQ(PrepareStoragePath(u"Fenmoor\\", u"Missing Card"), u"");
  EXPECT_EQ(PrepareStoragePath(u"Fenmoor\\", u"\\"), u"\\Fenmoor\\");
}

TEST_F(Service, LanguageModulesAreFoundNamedAndChosen) {
  const std::string folder = "Program Files/Fenmoor/";
  for (const char* lang : {"en", "zh-chs"}) dev.remove(folder + "Fenmoor.exe." + lang + ".mui");
  dev.copy_in(FENMOOR_TEST_LANG_EMPTY, folder + "Fenmoor.exe.0804.mui");
  dev.copy_in(FENMOOR_TEST_LANG_EMPTY, folder + "Fenmoor.exe.xx.mui");
  CPelmoMultiLang languages;
  languages.FindFiles(nullptr);
  ASSERT_EQ(languages.GetCount(), 2);
  EXPECT_EQ(platform::u16_view(languages.GetDisplayName(0x404)), u"繁體中文");
  EXPECT_EQ(platform::u16_view(languages.GetDisplayName(0x804)), u"简体中文");  // string 1 is empty
  EXPECT_EQ(languages.GetDisplayName(9), nullptr);

  // With an English module beside them, the user's language picks.
  dev.install_package();
  dev.remove(folder + "Fenmoor.exe.zh-chs.mui");
  struct Case {
    const char* ui;
    WORD expected;
  } cases[] = {{"0x0C04", 0x404}, {"0x0809", 9}, {"0x0404", 0x404}};
  for (const auto& c : cases) {
    dev.device().override_setting("system", "ui_language", c.ui);
    CPelmoRssApp app;
    ASSERT_EQ(app.Init(kInitAll), 0);
    EXPECT_EQ(app.languages.GetLanguage(), c.expected) << c.ui;
    EXPECT_NE(app.LoadLanguage(), nullptr);
  }
  // Without a "0409" module, another language takes the first file found.
  CPelmoMultiLang first;
  first.FindFiles(nullptr);
  dev.device().override_setting("system", "ui_language", "0x0407");
  ASSERT_NE(first.SelectDefault(), nullptr);
  EXPECT_EQ(first.GetLanguage(), first.GetLangId(0));
  // A saved language wins over the user's.
  CPelmoRssApp saved;
  ASSERT_EQ(saved.Init(kInitEnvironment), 0);
  saved.options.language = 9;
  saved.languages.FindFiles(nullptr);
  ASSERT_NE(saved.LoadLanguage(), nullptr);
  EXPECT_EQ(saved.languages.GetLanguage(), 9);
}

TEST_F(Service, VersionRecordComesFromTheProgramsOwnVersionBlock) {
  PELMO_VERSION_RECORD record;
  ASSERT_EQ(FillVersionRecord(&record, u"121", nullptr), 1);
  EXPECT_EQ(platform::u16_view(record.productCode), u"121");
  const BYTE expected[5] = {1, 2, 3, 12, 3};
  EXPECT_EQ(std::vector<BYTE>(record.numbers, record.numbers + 5), std::vector<BYTE>(expected, expected + 5));
  EXPECT_EQ(FormatVersionNumbers(record), u"1.2.3.1203");
  // A file without a version record leaves the numbers at 0.
  PELMO_VERSION_RECORD none;
  EXPECT_EQ(FillVersionRecord(&none, u"121", u"\\Program Files\\Fenmoor\\skin.xml"), 0);
  EXPECT_EQ(FormatVersionNumbers(none), u"0.0.0.0000");
}

TEST_F(Service, SkinGivesWideAndStateVariants) {
  dev.write("Program Files/Fenmoor/skin.xml",
            "<pelmo><skin><images path=\"skin\"><image id=\"3\" file=\"bg.png\"/><image id=\"4\" file=\"i_Normal.png\"/>"
            "<image id=\"65539\" file=\"wrap.png\"/><image id=\"5\" file=\".hidden\"/><image id=\"6\"/></images></skin>"
            "<skin lang=\"1028\"><images path=\"tw\"><image id=\"2\" file=\"b_Normal.png\"/></images></skin>"
            "</pelmo>");
  dev.write("Program Files/Fenmoor/skin/bg.png", "x");
  dev.write("Program Files/Fenmoor/skin/bg_w.png", "x");
  dev.write("Program Files/Fenmoor/skin/i_Normal.png", "x");
  dev.write("Program Files/Fenmoor/skin/_w.hidden", "x");
  CPelmoSkin skin;
  ASSERT_TRUE(skin.Load(u"\\Program Files\\Fenmoor\\skin.xml", 7));  // no skin of language 7: the plain one
  EXPECT_EQ(platform::u16_view(skin.Folder()), u"\\Program Files\\Fenmoor\\skin\\");
  EXPECT_EQ(skin.GetImagePath(3), u"\\Program Files\\Fenmoor\\skin\\bg.png");  // portrait
  dev.device().override_setting("screen", "width", "320");
  dev.device().override_setting("screen", "height", "240");
  EXPECT_EQ(skin.GetImagePath(3), u"\\Program Files\\Fenmoor\\skin\\bg_w.png");
  EXPECT_EQ(skin.GetImagePath(4), u"\\Program Files\\Fenmoor\\skin\\i_Normal.png");  // no "_w" file
  EXPECT_EQ(skin.GetImagePath(5), u"\\Program Files\\Fenmoor\\skin\\.hidden");      // only "." is the first
  EXPECT_EQ(skin.GetImagePath(4, 2), u"\\Program Files\\Fenmoor\\skin\\i_Over.png");
  EXPECT_EQ(skin.GetImagePath(4, 3), u"\\Program Files\\Fenmoor\\skin\\i_Select.png");
  EXPECT_EQ(skin.GetImagePath(4, 1), u"\\Program Files\\Fenmoor\\skin\\i_Normal.png");
  // Ids are 16-bit: 65539 reads as 3, and the first entry of an id wins.
  ASSERT_EQ(skin.Images().size(), 5u);
  EXPECT_EQ(skin.Images()[2].id, 3);
  EXPECT_EQ(skin.GetImagePath(65539), u"");
  EXPECT_EQ(skin.GetImagePath(6), u"");
  EXPECT_EQ(skin.GetImagePath(99), u"");
  CPelmoSkin chinese;
  ASSERT_TRUE(chinese.Load(u"\\Program Files\\Fenmoor\\skin.xml", 1028));
  EXPECT_EQ(chinese.GetImagePath(2), u"\\Program Files\\Fenmoor\\tw\\b_Normal.png");
  // An absolute folder stands as it is.
  dev.write("Program Files/Fenmoor/abs.xml", "<pelmo><skin><images path=\"\\Pics\"><image id=\"1\" file=\"\\a.png\"/>"
                                              "</images></skin></pelmo>");
  CPelmoSkin absolute;
  ASSERT_TRUE(absolute.Load(u"\\Program Files\\Fenmoor\\abs.xml", 0));
  EXPECT_EQ(absolute.GetImagePath(1), u"\\Pics\\a.png");
  CPelmoSkin none;
  EXPECT_FALSE(none.Load(u"\\Program Files\\Fenmoor\\fenmoor.conf.xml", 0));
  EXPECT_FALSE(none.Load(u"", 0));
  EXPECT_FALSE(none.Load(u"\\missing.xml", 0));
}

TEST_F(Service, SkinDecodesEachFileOnceAndRetriesWhatCouldNotBeHad) {
  dev.write("Program Files/Fenmoor/skin.xml",
            "<pelmo><skin><images path=\"skin\"><image id=\"2\" file=\"a.bmp\"/><image id=\"3\" file=\"a.bmp\"/>"
            "<image id=\"4\" file=\"late.bmp\"/><image id=\"5\" file=\"bad.bmp\"/>"
            "<image id=\"6\" file=\"b_Normal.bmp\"/></images></skin></pelmo>");
  dev.write("Program Files/Fenmoor/skin/a.bmp", feeds_ui_test::picture_file(5, 4, RGB(0, 0, 255), RGB(0, 255, 0)));
  dev.write("Program Files/Fenmoor/skin/b_Normal.bmp", feeds_ui_test::picture_file(6, 6, RGB(0, 0, 255), RGB(0, 255, 0)));
  dev.write("Program Files/Fenmoor/skin/b_Over.bmp", feeds_ui_test::picture_file(6, 6, RGB(0, 128, 0), RGB(255, 0, 255)));
  dev.write("Program Files/Fenmoor/skin/bad.bmp", "BM this is no picture");
  CPelmoSkin skin;
  ASSERT_TRUE(skin.Load(u"\\Program Files\\Fenmoor\\skin.xml", 0));
  platform::test::Canvas screen;  // the screen's 5-6-5 format
  auto on_screen = [&](COLORREF c) {
    SetPixel(screen.dc, 0, 0, c);
    return screen.at(0, 0);
  };
  EXPECT_EQ(skin.GetImageMemory(2, nullptr), nullptr);  // nothing cached yet, nothing to decode for
  MEMDC* a = skin.GetImageMemory(2, screen.dc);
  ASSERT_NE(a, nullptr);
  int w = 0, h = 0;
  ASSERT_TRUE(a->GetSize(&w, &h));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(GetPixel(a->hdc, 0, 0), on_screen(RGB(0, 255, 0)));
  EXPECT_EQ(GetPixel(a->hdc, 1, 1), on_screen(RGB(0, 0, 255)));
  EXPECT_EQ(skin.GetImageMemory(3, screen.dc), a);  // one file, one cached bitmap
  EXPECT_EQ(skin.GetImageMemory(2, nullptr), a);
  EXPECT_EQ(skin.CachedCount(), 1u);
  // Missing, undecodable and unknown images give nothing and are not cached; a file that turns
  // up later is taken on the next request.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(skin.GetImageMemory(4, screen.dc), nullptr);
    EXPECT_EQ(skin.GetImageMemory(5, screen.dc), nullptr);
    EXPECT_EQ(skin.GetImageMemory(99, screen.dc), nullptr);
  }
  EXPECT_EQ(skin.CachedCount(), 1u);
  dev.write("Program Files/Fenmoor/skin/late.bmp", feeds_ui_test::picture_file(3, 3, RGB(0, 0, 255), RGB(0, 0, 255)));
  EXPECT_NE(skin.GetImageMemory(4, screen.dc), nullptr);
  EXPECT_EQ(skin.CachedCount(), 2u);
  // A state image is the "_Over." file with its magenta made transparent.
  MEMDC* over = skin.GetImageMemory(6, screen.dc, 2);
  ASSERT_NE(over, nullptr);
  const CPelmoSkin::IMAGE_MEMDC* entry = skin.CachedImage(6, 2);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, u"\\Program Files\\Fenmoor\\skin\\b_Over.bmp");
  EXPECT_EQ(GetPixel(entry->mask.hdc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(entry->mask.hdc, 5, 5), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(entry->mask.hdc, 2, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(over->hdc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(over->hdc, 2, 2), on_screen(RGB(0, 128, 0)));
  EXPECT_EQ(skin.CachedImage(6, 0), nullptr);  // the normal file is another entry, not asked for
  EXPECT_EQ(skin.CachedCount(), 3u);
}

// The service with what it shows recorded instead of a frame.
class RecordingService : public CPelmoRssApp {
 public:
  LONG ShowWindow(DWORD item) override {
    shows.push_back(item);
    return CPelmoRssApp::ShowWindow(item);
  }
  LONG OpenArticle(LONG id) override {
    opened.push_back(id);
    return CPelmoRssApp::OpenArticle(id);
  }
  std::vector<DWORD> shows;
  std::vector<LONG> opened;
};

// A loop that hangs in a request until it is let go.
class HangingService : public RecordingService {
 public:
  LONG Navigate(LONG kind, LONG id) override {
    entered = true;
    WaitForSingleObject(release, 30000);
    return 0;
  }
  std::atomic<bool> entered{false};
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~HangingService() override { CloseHandle(release); }
};

// Runs Start on a thread of its own and waits until the service announced itself.
class RunningService {
 public:
  explicit RunningService(RecordingService& service) : service_(service) {
    thread_ = std::thread([this] { result_ = service_.Start(FALSE); });
    for (int i = 0; i < 2000 && !service_.serviceThreadId.load(); ++i) Sleep(5);
  }
  ~RunningService() { stop(); }
  LONG stop() {
    if (thread_.joinable()) {
      service_.PostToService(WM_CLOSE, 0, 0);
      thread_.join();
    }
    return result_;
  }

 private:
  RecordingService& service_;
  std::thread thread_;
  LONG result_ = -1;
};

// The next thread message within a second (the service answers at once), or none.
std::optional<MSG> NextMessage(DWORD ms = 1000) {
  for (DWORD waited = 0; waited < ms; waited += 5) {
    MSG msg{};
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return msg;
    Sleep(5);
  }
  return std::nullopt;
}

TEST_F(Service, LoopAnswersAndIgnoresAsItShould) {
  RecordingService service;
  ASSERT_EQ(service.Init(kInitAll), 0);
  MSG none{};
  PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);
  RunningService running(service);
  const DWORD thread = service.serviceThreadId.load();
  ASSERT_NE(thread, 0u);
  ASSERT_NE(service.shareBlock, nullptr);
  EXPECT_EQ(ReadShared(service.shareBlock->version), 2u);
  EXPECT_EQ(ReadShared(service.shareBlock->serviceThreadId), thread);
  EXPECT_EQ(ReadShared(service.shareBlock->processId), GetCurrentProcessId());
  EXPECT_EQ(std::memcmp(&service.shareBlock->ticker, &service.options.ticker, 16), 0);

  // A second Start in the same process.
  EXPECT_EQ(service.Start(FALSE), 0);
  EXPECT_NE(dev.log().find("PelmoRssService: Running already!"), std::string::npos);

  const DWORD self = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_INSTANCE, kInstanceAsk, 0));     // nobody to answer
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_INSTANCE, kInstanceTickerRegisters, self));  // no answer either
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_INSTANCE, kInstanceAsk, self));
  auto answer = NextMessage();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->message, WM_RSS_INSTANCE);
  EXPECT_EQ(answer->wParam, kInstanceAnswer);
  EXPECT_EQ(static_cast<DWORD>(answer->lParam), thread);

  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_OPEN_ITEM, 0, 0));       // only shows
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_OPEN_ITEM, 0, 196609));  // opens the article
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_NAVIGATE, 4, 7));        // nothing
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_NAVIGATE, 1, 12));       // shows
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_PREV_ITEM, 0, self));    // no request block: nothing
  ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_GET_UNREAD, 0, self));
  auto prev = NextMessage();
  ASSERT_TRUE(prev);
  EXPECT_EQ(prev->message, WM_RSS_REPLY);
  EXPECT_EQ(prev->wParam, WM_RSS_PREV_ITEM);
  EXPECT_EQ(prev->lParam, 0);
  auto unread = NextMessage();
  ASSERT_TRUE(unread);
  EXPECT_EQ(unread->message, WM_RSS_REPLY);
  EXPECT_EQ(unread->wParam, WM_RSS_GET_UNREAD);
  EXPECT_EQ(unread->lParam, 0);
  EXPECT_FALSE(NextMessage(50));  // nothing else came: the ask without a sender got no answer
  EXPECT_EQ(service.shows, (std::vector<DWORD>{0, 0}));
  EXPECT_EQ(service.opened, (std::vector<LONG>{196609}));

  EXPECT_EQ(running.stop(), 1);
  EXPECT_EQ(ReadShared(service.shareBlock->serviceThreadId), 0u);
  EXPECT_EQ(ReadShared(service.shareBlock->processId), 0u);
  EXPECT_EQ(service.serviceThreadId.load(), 0u);
}

TEST_F(Service, StopWithAWaitGivesUpOnALoopThatDoesNotEnd) {
  HangingService service;
  ASSERT_EQ(service.Init(kInitAll), 0);
  std::thread thread([&] { service.Start(FALSE); });
  for (int i = 0; i < 2000 && !service.serviceThreadId.load(); ++i) Sleep(5);
  const DWORD loop = service.serviceThreadId.load();
  ASSERT_NE(loop, 0u);
  ASSERT_TRUE(PostThreadMessageW(loop, WM_RSS_NAVIGATE, 1, 1));
  for (int i = 0; i < 2000 && !service.entered; ++i) Sleep(5);
  EXPECT_EQ(service.Stop(50), 1);
  EXPECT_EQ(service.serviceThreadId.load(), 0u);
  EXPECT_EQ(service.serviceThread.load(), nullptr);
  EXPECT_NE(dev.log().find("PelmoRssService: TerminateThread(MessageThreadProc) with cannot normal end!"), std::string::npos);
  // Let go, the loop finds the request to quit and the service ends in order.
  SetEvent(service.release);
  thread.join();
  EXPECT_EQ(ReadShared(service.shareBlock->serviceThreadId), 0u);
}

TEST_F(Service, StartLeavesABlockThatNamesAnotherServiceAlone) {
  CPelmoRssApp other;
  ASSERT_EQ(other.Init(kInitEnvironment), 0);
  _RSS_SHARE_BLOCK* block = other.GetShareBlock();
  ASSERT_NE(block, nullptr);
  WriteShared(block->serviceThreadId, 0x1234);
  WriteShared(block->processId, 0x99);
  _RSS_SHARE_BLOCK before = *block;
  RecordingService service;
  ASSERT_EQ(service.Init(kInitAll), 0);
  EXPECT_EQ(service.Start(FALSE), 0);
  EXPECT_EQ(std::memcmp(&before, block, sizeof(before)), 0);
  EXPECT_NE(dev.log().find("Detected a thread is reenter!"), std::string::npos);
  EXPECT_EQ(service.serviceThreadId.load(), 0u);
  // The marker is clear again: a later start is not "running already".
  WriteShared(block->serviceThreadId, 0);
  RunningService running(service);
  EXPECT_NE(service.serviceThreadId.load(), 0u);
  EXPECT_EQ(running.stop(), 1);
}

TEST_F(Service, ShareBlockOfAnotherSizeOrVersionIsNotUsed) {
  for (DWORD size : {16u, 64u}) {
    HANDLE foreign = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, u"_pelmorss_2.1_");
    ASSERT_NE(foreign, nullptr);
    auto* bytes = static_cast<std::uint32_t*>(MapViewOfFile(foreign, FILE_MAP_WRITE, 0, 0, 16));
    bytes[0] = 2;
    bytes[2] = 0x4444;
    CPelmoRssApp app;
    ASSERT_EQ(app.Init(kInitAll), 0);
    EXPECT_EQ(app.GetShareBlock(), nullptr);
    EXPECT_EQ(app.Start(FALSE), 0);
    EXPECT_EQ(app.HandleCommandLine(u"hidden"), 0);  // as if no service ran
    EXPECT_EQ(bytes[2], 0x4444u);                   // nothing of it changed
    UnmapViewOfFile(bytes);
    CloseHandle(foreign);
  }
  HANDLE old = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32, u"_pelmorss_2.1_");
  auto* words = static_cast<std::uint32_t*>(MapViewOfFile(old, FILE_MAP_WRITE, 0, 0, 32));
  words[0] = 1;
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitEnvironment), 0);
  EXPECT_EQ(app.GetShareBlock(), nullptr);
  EXPECT_NE(dev.log().find("is not usable (size or version)"), std::string::npos);
  UnmapViewOfFile(words);
  CloseHandle(old);
}

TEST_F(Service, UninstallRemovesOnlyWhatIsItsOwn) {
  {
    CPelmoRssApp app;
    ASSERT_EQ(app.Init(kInitAll), 0);
  }
  WriteLog(u"something\r\n");
  // Published headlines, and a subkey of another program under the same key.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Fenmoor\\Headlines", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  for (const char16_t* name : {u"News", u"Sports", u"Foreign"}) {
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr), ERROR_SUCCESS);
    if (platform::u16_view(name) != u"Foreign") {
      DWORD id = 1;
      RegSetValueExW(sub, u"CategoryID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof(id));
    }
    RegCloseKey(sub);
  }
  RegCloseKey(key);
  dev.write("Fenmoor/feeds/0001.ch", "x");
  dev.write("Fenmoor/cache/00010001_1.img", "x");
  dev.write("Fenmoor/notes.txt", "the user's own");
  ASSERT_TRUE(dev.exists("Program Files/Fenmoor/fenmoor.log.txt"));

  CPelmoRssApp uninstall;
  EXPECT_EQ(uninstall.Uninstall(), 1);
  auto has = [](const char16_t* name) {
    HKEY k = nullptr;
    const std::u16string path = std::u16string(u"Software\\Pelmo\\Fenmoor\\Headlines\\") + name;
    const bool found = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS;
    if (found) RegCloseKey(k);
    return found;
  };
  EXPECT_FALSE(has(u"News"));
  EXPECT_FALSE(has(u"Sports"));
  EXPECT_TRUE(has(u"Foreign"));
  EXPECT_FALSE(dev.exists("Fenmoor/feeds"));
  EXPECT_FALSE(dev.exists("Fenmoor/cache"));
  EXPECT_TRUE(dev.exists("Fenmoor/notes.txt"));  // the folder stays with what the user put there
  EXPECT_FALSE(dev.exists("Program Files/Fenmoor/fenmoor.log.txt"));
}

TEST_F(Service, UninstallEndsAtARegistryDeleteThatFails) {
  CPelmoRssApp app;
  ASSERT_EQ(app.Init(kInitAll), 0);
  for (const char16_t* name : {u"A", u"B"}) {
    HKEY sub = nullptr;
    const std::u16string path = std::u16string(u"Software\\Pelmo\\Fenmoor\\Headlines\\") + name;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    DWORD id = 1;
    RegSetValueExW(sub, u"CategoryID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&id), sizeof(id));
    RegCloseKey(sub);
  }
  platform::inject_fault("registry.set", ERROR_ACCESS_DENIED, -1, u"HKLM\\Software\\Pelmo\\Fenmoor\\Headlines\\A");
  // The log stays, so that what the uninstall wrote can be read.
  platform::inject_fault("file.delete", ERROR_ACCESS_DENIED, -1, u"\\Program Files\\Fenmoor\\fenmoor.log.txt");
  CPelmoRssApp uninstall;
  EXPECT_EQ(uninstall.Uninstall(), 1);  // it ends, and does not loop on the key
  HKEY k = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Pelmo\\Fenmoor\\Headlines\\A", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_NE(dev.log().find("Delete the registry key A failed(err=5)!"), std::string::npos) << dev.log();
}

// A start killed anywhere in its saves of the options, the channel list and a built-in list:
// every next start reads each of them whole, the old or the new.
TEST_F(Service, KilledSavesLeaveEveryFileWhole) {
  {
    CPelmoRssApp first;
    ASSERT_EQ(first.Init(kInitAll), 0);
  }
  const auto rounds = platform::test::kill_at_random_instants(
      "feeds_service_saver", {"serve"}, 100, 5, [&](int, std::string* problem) {
        CPelmoRssApp next;
        if (next.Init(kInitOptions) != 0) return *problem = "options do not load", -1;
        const int variant = next.options.sortBy - 1;
        if (variant != 0 && variant != 1) return *problem = "sort order " + std::to_string(next.options.sortBy), -1;
        if (next.LoadChannels() != 1 || next.categorys.channels.GetCount() != 300)
          return *problem = "channel list of " + std::to_string(next.categorys.channels.GetCount()), -1;
        CPelmoRssCategorys guide;
        if (guide.LoadOpmlFile(next.environment.filePreDefine.c_str()) != 1 ||
            (guide.title != u"Guide A" && guide.title != u"Guide B"))
          return *problem = "guide " + platform::utf16_to_utf8(guide.title), -1;
        return variant;
      });
  ASSERT_TRUE(rounds.result);
  platform::test::record_kill_rounds(rounds, "first_saves_found", "second_saves_found");
}

// ---- the ticker exchange -------------------------------------------------------------------

std::u16string AsciiLower(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return text;
}

// The service over the ticker's storage of three channels, running on a thread of its own.
class TickerService : public Service {
 protected:
  void SetUp() override {
    ASSERT_EQ(service.Init(kInitAll), 0);
    service_test::WriteTickerStorage(service);
    cache = service.GetCachePath();
    running.emplace(service);
    thread = service.serviceThreadId.load();
    ASSERT_NE(thread, 0u);
    ASSERT_EQ(service.categorys.channels.GetCount(), 3);
  }
  void TearDown() override { running.reset(); }
  CZrSafeObjectPtr<CPelmoRssChannel> Channel(SHORT id) { return service.categorys.FindChannelById(id); }

  RecordingService service;
  std::optional<RunningService> running;
  DWORD thread = 0;
  std::u16string cache;
};

TEST_F(TickerService, UnreadOnlySkipsAReadChannelWithoutLoadingIt) {
  TickerRequestBlock request;
  ASSERT_TRUE(request.IsOpen());
  request.Prepare(kTickerUnreadOnly, true);
  EXPECT_EQ(request.Ask(thread, WM_RSS_PREV_ITEM, 0), static_cast<LPARAM>(GetCurrentThreadId()));
  EXPECT_EQ(request.Block().itemRecord.articleId, service_test::kAlpha3);
  EXPECT_FALSE(Channel(3)->flags & kChannelLoaded);
  // A walk that ends without an article unloads the lists it looked at.
  request.Prepare(kTickerUnreadOnly, true);
  EXPECT_EQ(request.Ask(thread, WM_RSS_NEXT_ITEM, service_test::kAlpha3), 0);
  EXPECT_EQ(request.Block().itemRecord.articleId, 0);
  EXPECT_EQ(request.Block().itemRecord.channelId, 0);
  EXPECT_FALSE(Channel(1)->flags & kChannelLoaded);
  EXPECT_FALSE(Channel(3)->flags & kChannelLoaded);
}

TEST_F(TickerService, PictureBufferIsLeftAloneWithoutCapacityAndOtherwiseOnlyNamesTheCache) {
  TickerRequestBlock request;
  ASSERT_TRUE(request.IsOpen());
  request.Prepare(0, false);
  std::fill(std::begin(request.Block().itemRecord.pictureBuffer), std::end(request.Block().itemRecord.pictureBuffer),
            u'#');
  ASSERT_TRUE(request.Ask(thread, WM_RSS_NEXT_ITEM, 0));
  EXPECT_EQ(request.Block().itemRecord.articleId, service_test::kAlpha1);
  for (char16_t c : request.Block().itemRecord.pictureBuffer) ASSERT_EQ(c, u'#');

  struct Case {
    LONG after;
    UINT message;
    LONG article;
    std::u16string picture;
  } cases[] = {
      {0, WM_RSS_NEXT_ITEM, service_test::kAlpha1, cache + u"00010001_1.img"},  // the picture comes first
      {service_test::kAlpha2, WM_RSS_NEXT_ITEM, service_test::kAlpha3, u""},    // "..\..\" leaves the cache
      {service_test::kAlpha3, WM_RSS_NEXT_ITEM, service_test::kGamma1, u""},    // "\Windows\x.png"
      {0, WM_RSS_PREV_ITEM, service_test::kGamma2, AsciiLower(cache) + u"00030002_1.img"},  // a stored full path
  };
  for (const Case& c : cases) {
    request.Prepare(0, true);
    std::fill(std::begin(request.Block().itemRecord.pictureBuffer), std::end(request.Block().itemRecord.pictureBuffer),
              u'#');
    ASSERT_TRUE(request.Ask(thread, c.message, c.after)) << c.article;
    EXPECT_EQ(request.Block().itemRecord.articleId, c.article);
    EXPECT_EQ(request.Text(TickerItemWriter::kPicture), c.picture) << c.article;
    EXPECT_FALSE(request.Text(TickerItemWriter::kTitle).empty());  // the rest of the item as usual
  }
}

TEST_F(TickerService, BlocksThatDoNotCheckOutAreAnsweredWithNothingAndLeftAsTheyWere) {
  // A title longer than its buffer, asked for with a capacity larger than the buffer.
  {
    CZrSafeObjectPtr<CPelmoRssChannel> alpha = Channel(1);
    alpha->GetArticles()[0].title = std::u16string(300, u't');
  }
  TickerRequestBlock request;
  ASSERT_TRUE(request.IsOpen());
  request.Prepare(0, true);
  request.Block().itemRecord.titleCapacity = 1000;
  std::fill(std::begin(request.Block().itemRecord.descriptionBuffer),
            std::end(request.Block().itemRecord.descriptionBuffer), u'#');
  ASSERT_TRUE(request.Ask(thread, WM_RSS_NEXT_ITEM, 0));
  EXPECT_EQ(request.Text(TickerItemWriter::kTitle), std::u16string(kTickerTitleChars - 1, u't'));
  EXPECT_EQ(request.Block().itemRecord.titleBuffer[kTickerTitleChars - 1], 0);
  EXPECT_EQ(request.Block().itemRecord.descriptionBuffer[0], u'<');  // the description behind it is its own

  using Change = std::function<void(_RSS_TICKER_REQUEST&)>;
  const Change changes[] = {
      [](_RSS_TICKER_REQUEST& b) { b.size = 3008; },
      [](_RSS_TICKER_REQUEST& b) { b.item = 0; },
      [](_RSS_TICKER_REQUEST& b) { b.item = kTickerRequestSize - 43; },
      [](_RSS_TICKER_REQUEST& b) { b.itemRecord.title = kTickerRequestSize; },
      [](_RSS_TICKER_REQUEST& b) { b.itemRecord.description = kTickerRequestSize - 2047; },
      [](_RSS_TICKER_REQUEST& b) { b.itemRecord.picture = 0xFFFFFFF0u; },
      [](_RSS_TICKER_REQUEST& b) { b.itemRecord.channelTitle = kTickerRequestSize + 64; },
  };
  for (const Change& change : changes) {
    request.Prepare(0, true);
    change(request.Block());
    std::vector<unsigned char> before(kTickerRequestSize);
    std::memcpy(before.data(), &request.Block(), kTickerRequestSize);
    EXPECT_EQ(request.Ask(thread, WM_RSS_NEXT_ITEM, 0), 0);
    EXPECT_EQ(std::memcmp(before.data(), &request.Block(), kTickerRequestSize), 0);
  }

  // A block shorter than a request block, in another thread's name.
  std::thread shorter([&] {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTickerRequestSize - 100,
                                        TickerRequestName(GetCurrentThreadId()).c_str());
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    _RSS_TICKER_REQUEST layout;
    InitTickerRequest(layout, GetCurrentThreadId(), 0, true);
    std::memcpy(view, &layout, kTickerRequestSize - 100);
    MSG none{};
    PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(PostThreadMessageW(thread, WM_RSS_NEXT_ITEM, 0, GetCurrentThreadId()));
    auto reply = NextMessage();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->message, WM_RSS_REPLY);
    EXPECT_EQ(reply->lParam, 0);
    EXPECT_EQ(std::memcmp(view, &layout, kTickerRequestSize - 100), 0);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  });
  shorter.join();

  // The reader goes on answering.
  request.Prepare(0, true);
  EXPECT_TRUE(request.Ask(thread, WM_RSS_NEXT_ITEM, service_test::kAlpha1));
  EXPECT_EQ(request.Block().itemRecord.articleId, service_test::kAlpha2);
}

TEST(TickerPicture, ImagePathAtAnyPositionAndOnlyInsideTheCache) {
  EXPECT_EQ(ExtractLocalImagePath(u"<img src=\"file://a.png\">"), u"a.png");
  EXPECT_EQ(ExtractLocalImagePath(u"x<IMG alt='1' SRC='file://Pics\\B.PNG'>"), u"pics\\b.png");
  EXPECT_EQ(ExtractLocalImagePath(u"<img src=\"http://a/b.png\">"), u"");
  EXPECT_EQ(ExtractLocalImagePath(u"src=\"file://a.png\""), u"");  // no picture tag
  const std::u16string cache = u"\\Storage Card\\Fenmoor\\cache\\";
  struct Case {
    std::u16string path, result;
  } cases[] = {
      {u"0003002a_1.img", cache + u"0003002a_1.img"},
      {u"\\storage card\\fenmoor\\cache\\0003002a_1.img", u"\\storage card\\fenmoor\\cache\\0003002a_1.img"},
      {u"sub\\..\\x.img", cache + u"x.img"},
      {u".\\x.img", cache + u"x.img"},
      {u"..\\cache\\x.img", cache + u"x.img"},
      {u"..\\feeds\\0001.ch", u""},
      {u"\\windows\\x.png", u""},
      {u"/windows/x.png", u""},
      {u"\\storage card\\fenmoor\\cachex\\y.img", u""},
      {u"\\storage card\\fenmoor\\cache", u""},
      {u"..\\..\\..\\..\\x.png", u""},
      {u"x", u""},
      {u"", u""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CachePicturePath(c.path, cache), c.result) << platform::utf16_to_utf8(c.path);
  EXPECT_EQ(CachePicturePath(u"a.img", u""), u"");
}

// A window of the test's thread that records the service's notifications.
class NotifyRecorder {
 public:
  NotifyRecorder() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &NotifyRecorder::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = u"TickerNotifyRecorder";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                             nullptr);
  }
  ~NotifyRecorder() { DestroyWindow(window); }
  // The daily notifications that came in by now.
  int Daily() {
    MSG msg{};
    while (PeekMessageW(&msg, window, 0, 0, PM_REMOVE))
      if (msg.message == WM_RSS_UI_NOTIFY && msg.wParam == static_cast<WPARAM>(kUiDailyCheck)) daily += msg.lParam == 1;
    return daily;
  }
  static LRESULT Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

  HWND window = nullptr;
  int daily = 0;
};

TEST_F(Service, DailyCheckOnEachTickerRequestBetweenOneDayAndOneDayAndFiveMinutes) {
  platform::test::FakeClockScope clock;
  RecordingService service;
  ASSERT_EQ(service.Init(kInitAll), 0);
  NotifyRecorder frame;
  ASSERT_NE(frame.window, nullptr);
  std::thread loop([&] { service.Start(FALSE); });
  while (!service.serviceThreadId.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  service.mainWindow = frame.window;  // after the start, which sends to it
  const DWORD thread = service.serviceThreadId.load();
  TickerRequestBlock request;
  ASSERT_TRUE(request.IsOpen());
  // The answer comes before the check: a second request shows that the first one's check ran.
  auto ask = [&] {
    ASSERT_TRUE(request.Ask(thread, WM_RSS_NEXT_ITEM, 0, INFINITE));
    ASSERT_TRUE(request.Ask(thread, WM_RSS_PREV_ITEM, 0, INFINITE));
  };
  struct Step {
    std::int64_t advance;
    bool busy;
    int daily;  // notifications so far
  } steps[] = {
      {0, false, 0},
      {kDailyCheckMs, false, 0},           // exactly a day: not yet
      {1, true, 0},                        // a day and 1 ms, while busy
      {0, false, 1},                       // free
      {1000, false, 2},                    // again on every request
      {kDailyCheckBaseMs - kDailyCheckMs - 1001, false, 3},  // a day and five minutes: not beyond
      {1, false, 4},                       // beyond: the last one, the base moves
      {0, false, 4},
      {kDailyCheckMs, false, 4},           // a day after the new base: not yet
      {1, false, 5},
  };
  for (const Step& step : steps) {
    clock.clock().advance(step.advance);
    if (step.busy) ASSERT_EQ(service.Lock(), 1);
    ask();
    if (step.busy) service.Unlock();
    EXPECT_EQ(frame.Daily(), step.daily) << "after " << &step - steps;
  }
  service.mainWindow = nullptr;
  ASSERT_TRUE(PostThreadMessageW(thread, WM_CLOSE, 0, 0));
  loop.join();
}

}  // namespace
