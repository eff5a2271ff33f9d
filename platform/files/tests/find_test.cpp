/*
 * Checks file searches on a small folder tree: which names a pattern finds and in what order,
 * which error a failed search leaves, what each record holds, and how search handles end. The
 * fixture fills the folder d before each test, and names() runs a whole search and closes it, so
 * most pattern tests are one comparison. Tests that need the record or the handle itself call the
 * search functions directly. The last test turns to storage cards set up through the device
 * settings.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/base/time.h"
#include "platform/device/paths.h"
#include "platform/files/tests/files_test_support.h"

using namespace files_test;

namespace {

class FindTest : public FilesTest {
 protected:
  // The names mix upper and lower case, with and without a dot, so one tree serves the tests of
  // case, of "*.*" and of order. Sub/deeper stays empty for the search that finds nothing.
  void SetUp() override {
    put("d/Alpha.TXT", "12345");
    put("d/beta.txt", "");
    put("d/gamma", "g");
    put("d/0001abc", "");
    std::filesystem::create_directories(dev.fs() / "d/Sub/deeper");
  }

  // Every name the search reports, in order; or the error of the first call.
  std::vector<std::string> names(std::string_view pattern, DWORD* error = nullptr) {
    // On success *error becomes 0 and on a failed first call the last error, so a caller may reuse
    // one variable for several searches.
    std::vector<std::string> out;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u(pattern).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
      if (error) *error = GetLastError();
      return out;
    }
    // The first call already delivers an entry, hence do-while: testing FindNextFileW first would
    // lose it.
    do out.push_back(platform::utf16_to_utf8(data.cFileName));
    while (FindNextFileW(h, &data));
    // The last error is read before FindClose, which might change it. This also proves that the
    // loop stopped at the end of the search and not on another failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    if (error) *error = 0;
    return out;
  }
};

using Names = std::vector<std::string>;

}  // namespace

// Order counts in these comparisons: "Sub" comes after "gamma" because case is ignored, while a
// plain byte order would put it before "beta.txt". The pattern "*.*" also finds names without a
// dot, such as "gamma", and "0001*.*" finds "0001abc".
TEST_F(FindTest, PatternsFindNamesWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    Names found;
  } cases[] = {
      {"\\d\\*.txt", {"Alpha.TXT", "beta.txt"}},
      {"\\D\\*.TXT", {"Alpha.TXT", "beta.txt"}},
      {"\\d\\*.*", {"0001abc", "Alpha.TXT", "beta.txt", "gamma", "Sub"}},
      {"\\d\\*", {"0001abc", "Alpha.TXT", "beta.txt", "gamma", "Sub"}},
      {"\\d\\0001*.*", {"0001abc"}},
      {"\\d\\?ETA.*", {"beta.txt"}},
      {"\\d\\alpha.txt", {"Alpha.TXT"}},
      {"\\d\\sub", {"Sub"}},  // a name without wildcards finds the entry itself
      {"/d/sub/*", {"deeper"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.pattern), c.found) << c.pattern;
}

// A missing or unusable folder part gives ERROR_PATH_NOT_FOUND, a good folder without a match
// ERROR_FILE_NOT_FOUND. A wildcard in a folder part, as in "\d*\x", is an invalid name.
TEST_F(FindTest, FailuresTellMissingNamesFromMissingFolders) {
  struct Case {
    const char* pattern;
    DWORD error;
  } cases[] = {
      {"\\d\\*.opml", ERROR_FILE_NOT_FOUND},
      {"\\d\\Sub\\deeper\\*", ERROR_FILE_NOT_FOUND},  // an empty folder
      {"\\nowhere\\*.*", ERROR_PATH_NOT_FOUND},
      {"\\nowhere\\deeper\\*.*", ERROR_PATH_NOT_FOUND},
      {"\\d\\gamma\\*", ERROR_PATH_NOT_FOUND},  // a file is no folder
      {"\\d\\", ERROR_FILE_NOT_FOUND},
      {"\\", ERROR_FILE_NOT_FOUND},
      {"\\d*\\x", ERROR_INVALID_NAME},
      {"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    EXPECT_TRUE(names(c.pattern, &error).empty()) << c.pattern;
    EXPECT_EQ(error, c.error) << c.pattern;
  }
  // names() always passes a real pattern and record, so the null cases need direct calls.
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(FindFirstFileW(u"\\d\\*", nullptr), INVALID_HANDLE_VALUE);
}

TEST_F(FindTest, RecordCarriesAttributesTimesAndSize) {
  ASSERT_TRUE(SetFileAttributesW(u"\\d\\gamma", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // utimensat takes the access time first, then the modification time. File times count 100 ns
  // units: 1,200,000,000.5 s times 10,000,000 gives the 12,000,000,005,000,000 expected below for
  // the last write.
  struct timespec times[2] = {{1'000'000'000, 0}, {1'200'000'000, 500'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dev.fs() / "d/Alpha.TXT").c_str(), times, 0), 0);

  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\d\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::map<std::string, WIN32_FIND_DATAW> seen;
  do seen[platform::utf16_to_utf8(data.cFileName)] = data;
  while (FindNextFileW(h, &data));
  FindClose(h);

  const auto& alpha = seen.at("Alpha.TXT");
  EXPECT_EQ(alpha.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(alpha.nFileSizeLow, 5u);
  EXPECT_EQ(alpha.nFileSizeHigh, 0u);
  EXPECT_EQ(platform::filetime_to_int(alpha.ftLastWriteTime), platform::kFileTimeUnixEpoch + 12'000'000'005'000'000LL);
  EXPECT_EQ(platform::filetime_to_int(alpha.ftLastAccessTime), platform::kFileTimeUnixEpoch + 10'000'000'000'000'000LL);
  EXPECT_NE(platform::filetime_to_int(alpha.ftCreationTime), 0);
  // Exactly the two bits set above: setting attributes replaces the archive bit that Alpha.TXT
  // still shows.
  EXPECT_EQ(seen.at("gamma").dwFileAttributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(seen.at("Sub").dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(seen.at("Sub").nFileSizeLow, 0u);
  EXPECT_EQ(seen.count("."), 0u);
  EXPECT_EQ(seen.count(".."), 0u);
}

TEST_F(FindTest, EndOfSearchAndHandles) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\d\\gamma", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(FindNextFileW(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_FALSE(FindNextFileW(h, &data));  // stays at the end
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  // A second close must fail cleanly with ERROR_INVALID_HANDLE, as must a search call on a handle
  // of another kind.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE file = open("\\d\\gamma", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_FALSE(FindNextFileW(file, &data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindClose(file));  // a file handle is no search
  CloseHandle(file);
}

// Relies on the sorted order: Alpha.TXT is next in line when it is deleted, so the search must go
// on to beta.txt instead of reporting an entry that is gone.
TEST_F(FindTest, EntriesRemovedDuringASearchAreSkipped) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(u"\\d\\*.*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::utf16_to_utf8(data.cFileName), "0001abc");
  ASSERT_TRUE(DeleteFileW(u"\\d\\Alpha.TXT"));
  ASSERT_TRUE(FindNextFileW(h, &data));
  EXPECT_EQ(platform::utf16_to_utf8(data.cFileName), "beta.txt");
  FindClose(h);
}

// Links stay hidden whether they lead out of the device or to a neighbour, and so do names with a
// colon or with a byte that is not UTF-8. Searching for the link itself finds nothing, while
// searching through it is denied.
TEST_F(FindTest, LinksAndUnnamableHostEntriesAreNotReported) {
  ASSERT_EQ(symlink("/etc", (dev.fs() / "d/etc-link").c_str()), 0);
  ASSERT_EQ(symlink("gamma", (dev.fs() / "d/gamma-link").c_str()), 0);
  put("d/bad:name", "");
  put(std::string("d/bad\xff"), "");
  EXPECT_EQ(names("\\d\\*"), (Names{"0001abc", "Alpha.TXT", "beta.txt", "gamma", "Sub"}));
  DWORD error = 0;
  names("\\d\\etc-link", &error);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  names("\\d\\etc-link\\*", &error);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST_F(FindTest, RelativePatternsCountFromTheCurrentFolder) {
  // The current folder lives outside the fixture, so it is put back for later tests; EXPECT lets
  // that line run even after a mismatch.
  auto saved = platform::current_directory();
  platform::set_current_directory(*platform::parse_phone_path(u"\\d"));
  EXPECT_EQ(names("*.txt"), (Names{"Alpha.TXT", "beta.txt"}));
  EXPECT_EQ(names(".\\Sub\\*"), (Names{"deeper"}));
  platform::set_current_directory(saved);
}

namespace {

// The storage cards of the profile: listed with their attributes unless removed, each a folder
// with free space of its own, and nothing reachable on a removed one.
TEST_F(FindTest, FlashCardsOfTheProfile) {
  // The first field holds attribute bits added to the folder ones (1 makes SD2 read-only), the
  // second the free bytes. "Gone" is removed and "Bad" has no valid number, so neither may be
  // listed.
  ASSERT_TRUE(dev.device().update_setting("cards", "Storage Card", "0, 5000, present"));
  ASSERT_TRUE(dev.device().update_setting("cards", "SD2", "1, 7000, present"));
  ASSERT_TRUE(dev.device().update_setting("cards", "Gone", "0, 9000, removed"));
  ASSERT_TRUE(dev.device().update_setting("cards", "Bad", "x, 1, present"));
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFlashCard(&data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::string, DWORD>> cards;
  do cards.emplace_back(platform::utf16_to_utf8(data.cFileName), data.dwFileAttributes);
  while (FindNextFlashCard(h, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(h));
  const DWORD folder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  EXPECT_EQ(cards, (std::vector<std::pair<std::string, DWORD>>{{"Storage Card", folder},
                                                               {"SD2", folder | FILE_ATTRIBUTE_READONLY}}));
  // Nothing in this test creates the SD2 folder; it must exist because the card is present.
  EXPECT_TRUE(std::filesystem::is_directory(dev.fs() / "SD2"));
  ULARGE_INTEGER free_bytes{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(u"\\SD2", &free_bytes, nullptr, nullptr));
  EXPECT_EQ(free_bytes.QuadPart, 7000u);
  // A read-only card refuses changes; reading it is fine.
  put("SD2/kept.txt", "k");
  EXPECT_FALSE(CreateDirectoryW(u"\\SD2\\Fenmoor", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateFileW(u"\\SD2\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileW(u"\\SD2\\kept.txt"));
  HANDLE kept = CreateFileW(u"\\SD2\\kept.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(kept, INVALID_HANDLE_VALUE);
  CloseHandle(kept);
  // Even with a folder of that name on the host, a removed card stays unreachable: the setting
  // decides, not the folder.
  std::filesystem::create_directories(dev.fs() / "Gone");
  EXPECT_FALSE(CreateDirectoryW(u"\\Gone\\Fenmoor", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"\\Gone"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
