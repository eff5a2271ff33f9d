// Saves of the channel list cut by SIGKILL at 200 random instants, in twenty rounds of ten that can
// run side by side: the file is always one whole list, and killed saves leave no more than one
// temporary file beside it. Half the instants fall anywhere in a save; the other half fall
// while the save writes, flushes and renames its temporary file, which the test sees appear.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "feeds/service/rss_model.h"
#include "feeds/service/tests/rss_test_support.h"
#include "platform/testing/kill_harness.h"
#include "platform/testing/temp_device.h"
#include "platform/xml/tests/dom_test_support.h"

namespace {

class RssOpmlKill : public ::testing::TestWithParam<int> {};

// Events of one folder: the temporary files of saves appearing and being renamed into place.
class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Forgets what happened so far.
  void Drain() {
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }

  // Waits (at most `timeout_ms`) for an event of `mask` on a name beginning with `prefix`.
  bool WaitFor(std::uint32_t mask, const std::string& prefix, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & mask) && event->len > 0 && std::string_view(event->name).starts_with(prefix)) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd wait{fd_, POLLIN, 0};
      ::poll(&wait, 1, static_cast<int>(left.count()));
    }
  }

 private:
  int fd_;
};

TEST_P(RssOpmlKill, KilledSavesLeaveOneWholeListAndAtMostOneTemporaryFile) {
  platform::test::ComScope com;
  platform::test::TempDevice device;
  const std::u16string path = u"\\Application Data\\Fenmoor\\channels.opml";
  device.write_file("Application Data/Fenmoor/.keep", "");
  const auto folder = device.fs() / "Application Data" / "Fenmoor";
  auto temporaries = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      n += entry.path().filename().string().rfind(".channels.opml.saving-", 0) == 0;
    return n;
  };

  // The two lists as whole files (the savers build the same ones), each loading completely.
  CPelmoRssCategorys a, b;
  rss_test::BuildChannelList(a, 'A', 2000);
  rss_test::BuildChannelList(b, 'B', 2000);
  std::string contents[2];
  CPelmoRssCategorys* lists[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(1, lists[i]->SaveOpml(path.c_str(), true));
    contents[i] = device.read_file("Application Data/Fenmoor/channels.opml");
    CPelmoRssCategorys loaded;
    ASSERT_EQ(1, loaded.LoadOpmlFile(path.c_str()));
    ASSERT_EQ(rss_test::Describe(*lists[i]), rss_test::Describe(loaded));
  }
  ASSERT_NE(contents[0], contents[1]);

  platform::test::SaverServer savers("feeds_opml_saver", {rss_test::u8(path)});
  const long long save_micros = savers.save_micros();
  ASSERT_GT(save_micros, 0);
  FolderWatch watch(folder);
  ASSERT_TRUE(watch.ok());
  const std::string temporary = ".channels.opml.saving-";

  // A saver started and killed by the test; the times are those it waited for.
  auto kill_saver = [&](int round, const std::function<bool()>& wait) {
    watch.Drain();
    return savers.kill_when(round, wait);
  };

  // How long a save keeps its temporary file: from its creation to the rename.
  long long file_micros = 0;
  ASSERT_TRUE(kill_saver(0, [&] {
    if (!watch.WaitFor(IN_CREATE, temporary, 60000)) return false;
    const auto created = std::chrono::steady_clock::now();
    if (!watch.WaitFor(IN_MOVED_TO, "channels.opml", 60000)) return false;
    file_micros = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - created).count();
    return true;
  }));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Anywhere in a saver's first save and the start of its second; or from the moment its
  // temporary file appears to a little after its rename.
  std::uniform_int_distribution<long long> anywhere(0, save_micros + save_micros / 4);
  std::uniform_int_distribution<long long> writing(0, file_micros + file_micros / 4 + 1000);
  int found[2] = {0, 0};
  for (int kill = 0; kill < 10; ++kill) {
    const bool while_writing = kill % 2 == 0;
    ASSERT_TRUE(kill_saver(kill, [&] {
      if (while_writing && !watch.WaitFor(IN_CREATE, temporary, 60000)) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(while_writing ? writing(random) : anywhere(random)));
      return true;
    })) << "kill " << kill;

    const std::string now = device.read_file("Application Data/Fenmoor/channels.opml");
    ASSERT_TRUE(now == contents[0] || now == contents[1]) << "kill " << kill << ": " << now.size() << " bytes";
    ++found[now == contents[0] ? 0 : 1];
    ASSERT_LE(temporaries(), 1) << "kill " << kill;
  }
  RecordProperty("first_list_found", found[0]);
  RecordProperty("second_list_found", found[1]);
  RecordProperty("file_micros", static_cast<int>(file_micros));

  CPelmoRssCategorys loaded;
  ASSERT_EQ(1, loaded.LoadOpmlFile(path.c_str()));
  ASSERT_EQ(1, loaded.SaveOpml(path.c_str(), true));
  EXPECT_EQ(0, temporaries());
}

INSTANTIATE_TEST_SUITE_P(TwentyRounds, RssOpmlKill, ::testing::Range(0, 20));

}  // namespace
