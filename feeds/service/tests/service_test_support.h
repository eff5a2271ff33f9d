// What the service's tests share: a device with the feed reader's package installed and the
// running program taken to be the installed Fenmoor, and the diagnostic log as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "feeds/service/pelmo_rss_app.h"
#include "feeds/service/pelmo_rss_service.h"
#include "feeds/service/rss_storage_neat.h"
#include "feeds/util/diag_log.h"
#include "feeds/util/diag_log_testing.h"
#include "platform/api/com.h"
#include "platform/api/mapping.h"
#include "platform/api/sync.h"
#include "platform/base/faults.h"
#include "platform/base/text.h"
#include "platform/device/placeholders.h"
#include "platform/testing/temp_device.h"

namespace service_test {

inline std::string Utf16ToUtf8(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return platform::utf16_to_utf8(text);
}

inline std::string ReadHost(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline constexpr const char* kInstalledProgram = "\\Program Files\\Fenmoor\\Fenmoor.exe";

// The running service's share block as it is now; all zero when there is none.
inline _RSS_SHARE_BLOCK ShareBlockNow() {
  _RSS_SHARE_BLOCK copy{};
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kDefaultShareBlockName);
  if (!mapping) return copy;
  if (void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(copy))) {
    std::memcpy(&copy, view, sizeof(copy));
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return copy;
}

class ServiceDevice {
 public:
  // The package goes beside `program`, and this process takes itself for that program; with
  // null, the package goes beside the installed Fenmoor and this process stays itself.
  explicit ServiceDevice(const char* program = kInstalledProgram) : program_(program ? program : kInstalledProgram) {
    if (program) setenv("PHONE_PROGRAM", program, 1);
    feeds_log_testing::reset();
    ConfigureLog(kReaderLogSettings);
    install_package();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  ~ServiceDevice() {
    platform::clear_faults();
    feeds_log_testing::reset();
    unsetenv("PHONE_PROGRAM");
  }

  platform::Device& device() const { return const_cast<platform::test::TempDevice&>(dev_).device(); }
  std::filesystem::path fs() const { return dev_.fs(); }
  // The package beside the program, as the device installs it (files already there stay).
  void install_package() {
    const std::filesystem::path package = FENMOOR_PACKAGE_DIR;
    std::string folder = program_.substr(1, program_.rfind('\\'));
    for (auto& c : folder)
      if (c == '\\') c = '/';
    for (const char* file : {"fenmoor.conf.xml", "skin.xml", "Fenmoor.exe.en.mui", "Fenmoor.exe.zh-chs.mui",
                             "Fenmoor.exe.zh-cht.mui"})
      if (!exists(folder + file)) copy_in(package / file, folder + file);
  }
  void copy_in(const std::filesystem::path& host, const std::string& relative) {
    write(relative, ReadHost(host));
  }
  void write(const std::string& relative, const std::string& contents) { dev_.write_file(relative, contents); }
  std::string read(const std::string& relative) const { return dev_.read_file(relative); }
  bool exists(const std::string& relative) const {
    std::error_code ec;
    return std::filesystem::exists(dev_.fs() / relative, ec);
  }
  void remove(const std::string& relative) {
    std::error_code ec;
    std::filesystem::remove(dev_.fs() / relative, ec);
  }
  // The reader's log beside the program, as UTF-8.
  std::string log() const {
    std::string folder = program_.substr(1, program_.rfind('\\'));
    for (auto& c : folder)
      if (c == '\\') c = '/';
    const std::string bytes = ReadHost(dev_.fs() / (folder + "fenmoor.log.txt"));
    return bytes.size() < 2 ? std::string() : Utf16ToUtf8(bytes.substr(2));
  }

 private:
  std::string program_;
  platform::test::TempDevice dev_;
};

// The ticker's storage of three channels: 1 "Alpha" (for the ticker; its first description begins
// with a stored picture, its second is 1,500 characters long, its third has markup and a picture
// outside the cache folder), 2 "Beta" (not for the ticker) and 3 "Gamma" (for the ticker, every
// article read; a picture in "\Windows", then a stored one named by its full path). The service
// has run Init; its channel list file and the channels' files are written, and the set is left
// as a later start reads it.
inline constexpr LONG kAlpha1 = (1 << 16) | 1, kAlpha2 = (1 << 16) | 2, kAlpha3 = (1 << 16) | 3;
inline constexpr LONG kBeta1 = (2 << 16) | 1, kBeta2 = (2 << 16) | 2;
inline constexpr LONG kGamma1 = (3 << 16) | 1, kGamma2 = (3 << 16) | 2;

inline void WriteTickerStorage(CPelmoRssService& service) {
  const std::u16string cache = service.GetCachePath();
  ASSERT_FALSE(cache.empty());
  service.categorys.Clear();
  struct Article {
    LONG id;
    std::u16string title, description;
    bool read;
  };
  const std::u16string longText = u"<p>" + std::u16string(1500 - 7, u'd') + u"</p>";
  struct Channel {
    SHORT id;
    const char16_t* name;
    WORD flags;
    std::vector<Article> articles;
  } channels[] = {
      {1, u"Alpha", kChannelTicker | kChannelAutoUpdate,
       {{kAlpha1, u"Alpha one", u"<IMG SRC=\"file://00010001_1.img\">Picture first", false},
        {kAlpha2, u"Alpha two", longText, false},
        {kAlpha3, u"Alpha three", u"<p>Plain <b>text</b> &amp; more</p><img src=\"file://..\\..\\x.png\">", false}}},
      {2, u"Beta", kChannelAutoUpdate,
       {{kBeta1, u"Beta one", u"<p>b1</p>", false}, {kBeta2, u"Beta two", u"<p>b2</p>", false}}},
      {3, u"Gamma", kChannelTicker,
       {{kGamma1, u"Gamma one", u"<p>g1</p><img src=\"file://\\Windows\\x.png\">", true},
        {kGamma2, u"Gamma two", u"<p>g2</p><img src='file://" + cache + u"00030002_1.IMG'>", true}}},
  };
  for (const Channel& c : channels) {
    CZrSafeObjectPtr<CPelmoRssChannel> channel(new CPelmoRssChannel);
    channel->id = c.id;
    channel->name = c.name;
    channel->title = std::u16string(c.name) + u" news";
    channel->url = u"http://feeds.example.com/" + std::u16string(c.name) + u".xml";
    channel->flags = c.flags;
    ASSERT_EQ(service.categorys.AddChannel(channel.get(), u"Ticker"), 1);
    CPelmoRssArticleList list;
    int minute = 0;
    for (const Article& a : c.articles) {
      CPelmoRssArticle& article = list.Append();
      article.id = a.id;
      article.title = a.title;
      article.description = a.description;
      article.link = u"http://example.com/" + a.title;
      article.guid = a.title;
      article.status = a.read ? kArticleRead : 0;
      article.pubDate = SYSTEMTIME{2007, 10, 5, 12, 9, static_cast<WORD>(55 - minute++), 27, 0};
    }
    channel->SetArticles(list);
    ASSERT_EQ(service.storage->SaveChannel(channel.get(), kRssLoadAll), kRssDone);
  }
  ASSERT_EQ(service.SaveChannels(), 1);
}

// A device on which the built reader (beside the test program) is the installed program, in
// English, with the ticker's storage written and the
// welcome step done; `options` may change the options before they are saved.
inline void InstallReaderWithTickerStorage(platform::Device& device,
                                           const std::function<void(CPelmoRssService&)>& options = {}) {
  ASSERT_TRUE(device.update_setting("system", "ui_language", "0x0409"));
  const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  ASSERT_TRUE(device.update_setting("programs", kInstalledProgram, (beside / "Fenmoor").string()));
  setenv("PHONE_PROGRAM", kInstalledProgram, 1);
  {
    CPelmoRssApp writer;
    ASSERT_EQ(writer.Init(kInitAll), 0);
    WriteTickerStorage(writer);
    // Not the first start: no welcome dialog.
    writer.options.flags &= ~kOptionWelcomePending;
    if (options) options(writer);
    writer.SaveOptions();
    writer.storage->Close();
  }
  unsetenv("PHONE_PROGRAM");
}

}  // namespace service_test
