/*
 * Checks how phone paths are parsed, matched to host entries and opened. The first two tests
 * exercise parsing alone, the next two send text through parsing and resolution together, and the
 * last hands host-style names straight to open_beneath. Tests that need files build a temporary
 * device first. The current folder is shared state, so the test that changes it puts it back at
 * the end.
 */
#include "platform/device/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/testing/temp_device.h"

using namespace platform;

namespace {

// A refusal from either stage comes back as the same Error type, so a test using this sees the
// code but not which stage gave it.
Result<HostPath> land(std::u16string_view phone) {
  auto parsed = parse_phone_path(phone);
  if (!parsed) return Error{parsed.error()};
  return resolve(*parsed);
}

}  // namespace

TEST(PhonePaths, ParseTable) {
  struct Case {
    std::u16string in;
    std::u16string out;  // empty: refused with `error`
    DWORD error;
  } cases[] = {
      {u"\\Storage Card\\Nav\\x.txt", u"\\Storage Card\\Nav\\x.txt", 0},
      {u"/Storage Card/Nav/", u"\\Storage Card\\Nav", 0},
      {u"\\a\\\\b\\.\\c", u"\\a\\b\\c", 0},
      {u"\\a\\b\\..\\c", u"\\a\\c", 0},
      {u"\\", u"\\", 0},
      {u"\\Storage Card\\Nav\\..\\..\\..\\etc\\passwd", u"", ERROR_ACCESS_DENIED},
      {u"\\..", u"", ERROR_ACCESS_DENIED},
      {u"C:\\Windows", u"", ERROR_INVALID_NAME},
      {u"\\a\\b*c", u"", ERROR_INVALID_NAME},
      {u"\\a\\...", u"", ERROR_INVALID_NAME},
      {u"\\a\x01", u"", ERROR_INVALID_NAME},
      {u"", u"", ERROR_PATH_NOT_FOUND},
      {u"\\" + std::u16string(259, u'a'), u"", ERROR_FILENAME_EXCED_RANGE},
  };
  for (const auto& c : cases) {
    auto r = parse_phone_path(c.in);
    // An empty `out` can safely mark a refusal because even the shortest accepted path, the root,
    // comes out as one backslash.
    if (c.out.empty()) {
      ASSERT_FALSE(r) << std::string(c.in.begin(), c.in.end());
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r) << std::string(c.in.begin(), c.in.end());
      EXPECT_EQ(r->str(), c.out);
    }
  }
  // The option admits wildcards in the last part only, so the same star in a folder name is still
  // refused.
  EXPECT_TRUE(parse_phone_path(u"\\Nav\\*.*", {.wildcards_in_name = true}));
  EXPECT_FALSE(parse_phone_path(u"\\N*v\\x.txt", {.wildcards_in_name = true}));
}

TEST(PhonePaths, RelativePathsCountFromTheCurrentFolder) {
  auto saved = current_directory();
  set_current_directory(*parse_phone_path(u"\\Storage Card\\Nav"));
  EXPECT_EQ(parse_phone_path(u".\\mviewer.bar")->str(), u"\\Storage Card\\Nav\\mviewer.bar");
  EXPECT_EQ(parse_phone_path(u"x.txt")->str(), u"\\Storage Card\\Nav\\x.txt");
  EXPECT_EQ(parse_phone_path(u".")->str(), u"\\Storage Card\\Nav");
  // From \Storage Card\Nav the two ".." steps land on the root, and x is then added there.
  EXPECT_EQ(parse_phone_path(u"..\\..\\x")->str(), u"\\x");
  set_current_directory(saved);
}

TEST(PhonePaths, NamesResolveCaseInsensitively) {
  test::TempDevice dev;
  dev.write_file("Storage Card/Nav/x.txt", "hello");
  auto r = land(u"\\STORAGE CARD\\nav\\X.TXT");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->exists);
  EXPECT_EQ(r->relative, "Storage Card/Nav/x.txt");

  // A missing last part is not an error: the folders take their spelling from the disk, while the
  // new name keeps the caller's.
  auto missing = land(u"\\storage card\\NAV\\New.txt");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->exists);
  EXPECT_EQ(missing->relative, "Storage Card/Nav/New.txt");

  auto no_folder = land(u"\\Storage Card\\Maps\\a.map");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), ERROR_PATH_NOT_FOUND);

  // A file in the middle of a path counts as a missing folder.
  auto through_file = land(u"\\Storage Card\\Nav\\x.txt\\y");
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error(), ERROR_PATH_NOT_FOUND);
}

TEST(PhonePaths, SymbolicLinksAreRefusedAnywhere) {
  test::TempDevice dev;
  dev.write_file("Nav/x.txt", "x");
  std::filesystem::create_directory_symlink("/etc", dev.fs() / "escape");
  std::filesystem::create_symlink("/etc/passwd", dev.fs() / "Nav" / "passwd");
  // This link's target lies within the device, which shows that the refusal does not depend on
  // where a link leads.
  std::filesystem::create_directory_symlink(dev.fs() / "Nav", dev.fs() / "inside");
  for (auto p : {u"\\escape\\passwd", u"\\Nav\\passwd", u"\\inside\\x.txt", u"\\ESCAPE"}) {
    auto r = land(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), ERROR_ACCESS_DENIED);
  }
}

TEST(PhonePaths, OpenBeneathStaysInsideTheDevice) {
  test::TempDevice dev;
  dev.write_file("a.txt", "a");
  auto fd = open_beneath(dev.device(), "a.txt", O_RDONLY);
  ASSERT_TRUE(fd);
  ::close(*fd);
  for (auto bad : {"../device.ini", "/etc/passwd"}) {
    auto r = open_beneath(dev.device(), bad, O_RDONLY);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), ERROR_ACCESS_DENIED);
  }
  auto missing = open_beneath(dev.device(), "missing.txt", O_RDONLY);
  EXPECT_EQ(missing.error(), ERROR_FILE_NOT_FOUND);
}
